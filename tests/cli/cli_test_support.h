#pragma once
// Shared helpers of the command-line tests: captured output, scratch files, a fake environment
// and a flat text picture of a parsed-arguments record.

#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cli/environment.h"
#include "engine/cli/parsed_args.h"
#include "engine/common/output_sink.h"
#include "support/capture_output.h"

namespace tovask::testing {

using CapturedOutput = CaptureOutput;

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovask-cli-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name, const std::string& contents) const {
    const std::string full = (path_ / name).string();
    std::ofstream(full, std::ios::binary) << contents;
    return full;
  }
  std::string path(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& root() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline Environment env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

inline Environment no_env() { return env_of({}); }

inline std::size_t open_descriptor_count() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

inline std::string show(const FieldValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "<unset>"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::uint32_t n) const { return std::to_string(n); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const std::vector<std::string>& list) const {
      std::string out;
      for (const auto& s : list) out += (out.empty() ? "" : ",") + s;
      return "[" + out + "]";
    }
    std::string operator()(const std::vector<std::uint32_t>& list) const {
      std::string out;
      for (auto n : list) out += (out.empty() ? "" : ",") + std::to_string(n);
      return "[" + out + "]";
    }
    std::string operator()(const std::vector<AddressFile>& list) const {
      std::string out;
      for (const auto& pair : list) {
        out += (out.empty() ? "" : ",") + std::to_string(pair.address) + ":" +
               std::filesystem::path(pair.file.path()).filename().string();
      }
      return "[" + out + "]";
    }
  };
  return std::visit(Visitor{}, value);
}

// Every field of the record as text, globals included.
inline std::map<std::string, std::string> describe(const ParsedArgs& args) {
  std::map<std::string, std::string> out{
      {"chip", args.chip},
      {"port", args.port.value_or("<unset>")},
      {"baud", std::to_string(args.baud)},
      {"before", args.before},
      {"after", args.after},
      {"no_stub", args.no_stub ? "true" : "false"},
      {"trace", args.trace ? "true" : "false"},
      {"override_vddsdio", args.override_vddsdio.value_or("<unset>")},
      {"operation", args.operation.value_or("<unset>")},
  };
  for (const auto& [name, value] : args.fields()) out[name] = show(value);
  return out;
}

}  // namespace tovask::testing
