#include "app/flash_config.h"

#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app_constants.h"
#include "app/settings_target.h"
#include "engine/common/file_io.h"

namespace quenmar {
namespace {

using nlohmann::json;

// One JSON string, escaped as the compact form wants it (non-ASCII as \u escapes, surrogate
// pairs beyond the BMP). Bytes that are not UTF-8 become U+FFFD rather than failing the save.
std::string json_string(const std::string& text) {
  return json(text).dump(-1, ' ', true, json::error_handler_t::replace);
}

std::string system_reason(int error) { return std::strerror(error); }

// A FIFO, directory or device in the settings file's place is no settings file of ours: it is
// neither written into nor replaced.
std::string not_regular_file(const std::string& path, const std::filesystem::path& target) {
  const std::string what = target == std::filesystem::path(path) ? "it" : target.string();
  return "Cannot write the settings file " + path + ": " + what + " is not a regular file and is left as it is";
}

}  // namespace

FlashConfig FlashConfig::load(const std::string& path, std::string* problem) {
  FlashConfig config;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return config;

  auto fail = [&](const std::string& why) {
    if (problem) *problem = "Settings file " + path + " " + why + "; using the default settings.";
    return FlashConfig{};
  };

  if (!std::filesystem::is_regular_file(path, ec)) return fail("is not a regular file");
  // Our own file is a few hundred bytes: anything far larger is not one, and reading it whole
  // would hold up the window for as long as it takes.
  constexpr std::uintmax_t MAX_SETTINGS_BYTES = 64 * 1024;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > MAX_SETTINGS_BYTES) return fail("is larger than 64 KiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot be read (" + system_reason(errno) + ")");
  std::string text(MAX_SETTINGS_BYTES + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > MAX_SETTINGS_BYTES) return fail("is larger than 64 KiB");

  // A member given twice: which one was meant is anybody's guess, so neither is taken.
  std::set<std::string> names;
  std::set<std::string> given_twice;
  const json::parser_callback_t note_names = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key && parsed.is_string()) {
      const std::string& name = parsed.get_ref<const std::string&>();
      if (!names.insert(name).second) given_twice.insert(name);
    }
    return true;
  };
  json doc = json::parse(text, note_names, false);
  if (doc.is_discarded()) return fail("is not valid JSON");
  if (!doc.is_object()) return fail("does not hold a JSON object");

  struct Member {
    const char* name;
    bool (json::*has_type)() const noexcept;
    const char* type;
  };
  static const Member members[] = {
      {"port", nullptr, "a string or null"},
      {"baud", &json::is_number_integer, "an integer"},
      {"mode", &json::is_string, "a string"},
      {"erase", &json::is_boolean, "true or false"},
  };
  for (const auto& m : members) {
    auto it = doc.find(m.name);
    if (it == doc.end()) return fail(std::string("lacks the member \"") + m.name + "\"");
    bool ok = m.has_type ? ((*it).*m.has_type)() : (it->is_string() || it->is_null());
    if (ok && std::strcmp(m.name, "baud") == 0) {
      // A rate beyond int cannot be a baud rate of ours or the engine's.
      ok = it->is_number_unsigned() ? it->get<std::uint64_t>() <= 0x7fffffffu
                                    : it->get<std::int64_t>() >= INT32_MIN && it->get<std::int64_t>() <= INT32_MAX;
    }
    if (!ok) return fail(std::string("has a member \"") + m.name + "\" that is not " + m.type);
    if (given_twice.count(m.name) != 0) return fail(std::string("has the member \"") + m.name + "\" more than once");
  }

  const json& port = doc["port"];
  if (port.is_string()) config.port = port.get<std::string>();
  config.baud = static_cast<int>(doc["baud"].get<std::int64_t>());
  config.mode = doc["mode"].get<std::string>();
  config.erase_before_flash = doc["erase"].get<bool>();

  // The window shows what a job will use: a value none of its buttons stands for is not kept.
  std::string notes;
  const auto note = [&](const std::string& what) {
    if (!notes.empty()) notes += "\n";
    notes += "Settings file " + path + " " + what + ".";
  };
  const FlashConfig defaults;
  if (std::find(supported_baud_rates.begin(), supported_baud_rates.end(), config.baud) == supported_baud_rates.end()) {
    note("has the baud rate " + std::to_string(config.baud) + ", which is not one of the window's; using " +
         std::to_string(defaults.baud));
    config.baud = defaults.baud;
  }
  if (std::none_of(flash_modes.begin(), flash_modes.end(), [&](const auto& m) { return m.mode == config.mode; })) {
    note("has the flash mode " + json_string(config.mode) + ", which is not one of the window's; using " +
         json_string(defaults.mode));
    config.mode = defaults.mode;
  }
  if (problem && !notes.empty()) *problem = notes;
  return config;
}

std::string FlashConfig::aside_name(const std::string& path) {
  namespace fs = std::filesystem;
  try {
    const fs::path target = settings_target(path);
    std::error_code ec;
    return fs::is_regular_file(fs::status(target, ec)) ? target.string() + ".bad" : "";
  } catch (const SettingsWriteError&) {
    return "";
  }
}

std::string FlashConfig::keep_aside(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target = settings_target(path);
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (!fs::exists(status)) return "";
  if (!fs::is_regular_file(status)) throw SettingsWriteError(not_regular_file(path, target));
  const std::string aside = target.string() + ".bad";
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    throw SettingsWriteError("Cannot keep the settings file " + path + " as " + aside + ": " + system_reason(errno));
  }
  return aside;
}

std::string FlashConfig::to_json() const {
  std::ostringstream out;
  out << "{\"port\": " << (port ? json_string(*port) : std::string("null")) << ", \"baud\": " << baud
      << ", \"mode\": " << json_string(mode) << ", \"erase\": " << (erase_before_flash ? "true" : "false")
      << "}";
  return out.str();
}

void FlashConfig::safe(const std::string& path) const {
  namespace fs = std::filesystem;
  auto fail = [&](const std::string& why) {
    return SettingsWriteError("Cannot write the settings file " + path + ": " + why);
  };

  const fs::path target = settings_target(path);
  std::error_code status_error;
  const fs::file_status status = fs::status(target, status_error);
  if (fs::exists(status) && !fs::is_regular_file(status)) throw SettingsWriteError(not_regular_file(path, target));
  fs::path dir = target.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw fail(ec.message());
  }

  // A settings file is an ordinary user file, and never written in place: what is in its place
  // stays whole until the new one is on disk.
  try {
    tovask::write_file_atomically(target.string(), tovask::to_bytes(to_json()),
                                  {.mode = 0644, .in_place_fallback = false});
  } catch (const tovask::FileError& e) {
    throw fail(e.reason());
  }
}

}  // namespace quenmar
