// tovask_docs: writes the manual pages of tovask and tovask-board and tovask's bash completion
// into a directory, from the option tables and the board's usage text that --help prints, so
// the installed documentation says what the programs do.
// Usage: tovask_docs DIRECTORY

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "engine/cli/bash_completion.h"
#include "engine/cli/engine_version.h"
#include "engine/cli/manual_page.h"
#include "sim/board_options.h"

namespace {

// The board's manual page: its usage text, whose option list is set as it is printed.
std::string board_manual_page() {
  std::istringstream usage(tovask::sim::board_usage());
  std::string page = fmt::format(
      ".TH TOVASK\\-BOARD 1 \"\" \"tovask {}\" \"User Commands\"\n"
      ".SH NAME\n"
      "tovask\\-board \\- a simulated ESP8266, ESP32 or ESP32\\-C3 board behind a pseudo\\-terminal\n"
      ".SH SYNOPSIS\n"
      ".B tovask\\-board\n"
      "[\\fIoptions\\fR]\n",
      tovask::ENGINE_VERSION);
  std::string line;
  std::getline(usage, line);  // "Usage: ...": the synopsis above
  bool in_options = false;
  std::string description;
  std::string options;
  while (std::getline(usage, line)) {
    if (line == "Options:") {
      in_options = true;
      continue;
    }
    (in_options ? options : description) += tovask::roff_escape(line) + "\n";
  }
  page += ".SH DESCRIPTION\n" + description + ".SH OPTIONS\n.nf\n" + options + ".fi\n";
  page +=
      ".SH EXAMPLES\n.nf\n"
      "tovask\\-board \\-\\-chip esp32 \\-\\-flash /tmp/flash.bin \\-\\-link /tmp/boards/a &\n"
      "tovask \\-\\-port /tmp/boards/a write_flash 0x1000 firmware.bin\n"
      ".fi\n"
      ".SH SEE ALSO\n.BR tovask (1)\n";
  return page;
}

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "tovask_docs: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: tovask_docs DIRECTORY\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = write(dir + "/tovask.1", tovask::tovask_manual_page()) &&
                  write(dir + "/tovask-board.1", board_manual_page()) &&
                  write(dir + "/tovask.bash-completion", tovask::tovask_bash_completion());
  return ok ? 0 : 1;
}
