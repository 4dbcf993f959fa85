/*
 * Runs qemu-system-xtensa as the reference. run_in_qemu starts it with its monitor on stdio and
 * polls "info registers" until the PC equals the stop address. It then parses the registers, and
 * if asked, a memory dump from the monitor's text. Each exchange writes one command line and reads
 * back to the next "(qemu) " prompt. All exchanges share one deadline fixed at the start, so a
 * stuck or silent QEMU ends in an error holding the tail of its output. Exceptions raised while
 * starting or talking to the process also become result.error.
 */
#include "support/qemu_run.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/subprocess.h"

namespace tovask::xtensa_test {

namespace {

const std::string kPrompt = "(qemu) ";

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// The last lines of what QEMU said, for error messages.
std::string tail(const std::string& text) {
  // Keeps the last 600 characters, with "..." in front when cut, so error texts stay short.
  constexpr std::size_t kKeep = 600;
  return text.size() <= kKeep ? text : "..." + text.substr(text.size() - kKeep);
}

}  // namespace

std::optional<std::string> find_qemu() {
  // A set, non-empty variable is returned as it is, without checking that the file exists;
  // otherwise PATH is searched.
  if (const char* configured = std::getenv("TOVASK_QEMU_XTENSA"); configured != nullptr && *configured != '\0') {
    return std::string(configured);
  }
  return find_on_path("qemu-system-xtensa");
}

std::optional<std::uint32_t> monitor_register(const std::string& info_registers, const std::string& name) {
  // Names stand at the start of a line or after blanks: "PC=4010000c", " A00=4010000c".
  const std::string key = name + "=";
  // Each occurrence of "NAME=" is tried in turn. One preceded by a non-blank character belongs to
  // a longer name and is skipped. The first occurrence followed by exactly eight hex digits wins.
  for (std::size_t at = info_registers.find(key); at != std::string::npos; at = info_registers.find(key, at + 1)) {
    if (at != 0 && !std::isspace(static_cast<unsigned char>(info_registers[at - 1]))) {
      continue;
    }
    std::string digits = info_registers.substr(at + key.size(), 8);
    if (digits.size() == 8 && std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    }
  }
  return std::nullopt;
}

std::vector<std::uint32_t> monitor_words(const std::string& xp_output) {
  // Lines "000000003ffe0000: 0x00000000 0x01010101 ...".
  std::vector<std::uint32_t> words;
  std::istringstream lines(xp_output);
  std::string line;
  auto hex_digits = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
  };
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address;
    fields >> address;
    // A line whose first field is not hex digits plus a colon is skipped, such as an echoed
    // command. A line counts only if every later field is "0x" with eight hex digits; otherwise
    // the whole line is dropped, not just the bad field.
    if (address.size() < 2 || address.back() != ':' || !hex_digits(address.substr(0, address.size() - 1))) {
      continue;
    }
    std::vector<std::uint32_t> line_words;
    std::string value;
    bool all_words = true;
    while (fields >> value) {
      if (value.size() != 10 || value.rfind("0x", 0) != 0 || !hex_digits(value.substr(2))) {
        all_words = false;
        break;
      }
      line_words.push_back(static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)));
    }
    if (all_words) {
      words.insert(words.end(), line_words.begin(), line_words.end());
    }
  }
  return words;
}

QemuResult run_in_qemu(const QemuRequest& request) {
  QemuResult result;
  // One deadline covers start-up, polling, the memory read and the final wait, so a run stays
  // within about request.timeout.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  try {
    // With serial and display turned off, the pipe carries only monitor text. The program is
    // placed in memory by the generic loader device.
    Subprocess qemu({request.qemu, "-M", "sim", "-cpu", request.cpu, "-device",
                     "loader,file=" + request.elf + ",cpu-num=0", "-display", "none", "-serial", "null",
                     "-monitor", "stdio", "-nodefaults"});
    auto command = [&](const std::string& text) -> std::optional<std::string> {
      if (!qemu.write(text + "\n")) {
        return std::nullopt;
      }
      return qemu.read_until(kPrompt, deadline);
    };
    // The first prompt is consumed before any command, so its text is not taken as the answer to
    // the first command.
    if (!qemu.read_until(kPrompt, deadline)) {
      result.error = "QEMU's monitor did not come up: " + tail(qemu.pending());
      return result;
    }
    std::string registers;
    // The guest keeps running between samples 20 ms apart, and the loop ends only when a sampled
    // PC equals stop_pc. A stop address that is passed through, not stayed at, can therefore be
    // missed.
    while (true) {
      std::optional<std::string> answer = command("info registers");
      if (!answer) {
        result.error = "QEMU stopped answering: " + tail(qemu.pending());
        return result;
      }
      registers = *answer;
      std::optional<std::uint32_t> pc = monitor_register(registers, "PC");
      if (!pc) {
        result.error = "no PC in QEMU's register dump: " + tail(registers);
        return result;
      }
      result.pc = *pc;
      if (*pc == request.stop_pc) {
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        result.error = "QEMU did not reach " + hex(request.stop_pc) + " within " +
                       std::to_string(request.timeout.count()) + " ms; PC " + hex(*pc) + "\n" + tail(registers);
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Builds "A00" through "A15". All sixteen must be in the dump that showed stop_pc.
    for (unsigned i = 0; i < 16; ++i) {
      char name[4] = {'A', static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), '\0'};
      std::optional<std::uint32_t> value = monitor_register(registers, name);
      if (!value) {
        result.error = std::string("no ") + name + " in QEMU's register dump";
        return result;
      }
      result.a[i] = *value;
    }
    // A missing SAR gives 0 instead of an error.
    result.sar = monitor_register(registers, "SAR").value_or(0);
    if (request.read_words != 0) {
      // For example, 4 words at 0x3ffe0000 send "xp /4wx 0x3ffe0000", and exactly 4 words must be
      // parsed back.
      std::optional<std::string> memory =
          command("xp /" + std::to_string(request.read_words) + "wx " + hex(request.read_address));
      if (!memory) {
        result.error = "QEMU did not answer the memory read: " + tail(qemu.pending());
        return result;
      }
      result.memory = monitor_words(*memory);
      if (result.memory.size() != request.read_words) {
        result.error = "QEMU returned " + std::to_string(result.memory.size()) + " words instead of " +
                       std::to_string(request.read_words) + ": " + tail(*memory);
        return result;
      }
    }
    // Quitting is best-effort: wait allows up to 500 ms, capped by the deadline, then kills, and
    // the destructor kills and reaps in any case.
    qemu.write("quit\n");
    qemu.wait(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(500)));
    result.reached = true;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

}  // namespace tovask::xtensa_test
