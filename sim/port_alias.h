#pragma once
// A second name for the board's pseudo-terminal: a symbolic link made when the board starts
// and removed when it ends, so scripts and port patterns can reach a board by a stable name.

#include <string>

namespace tovask::sim {

class PortAlias {
 public:
  // Makes `path` a link to `target`, replacing a link already there; anything else at `path`
  // (a file, a directory) is left alone and std::runtime_error names it.
  PortAlias(std::string path, const std::string& target);
  // Removes the link, if it still points where it was made to.
  ~PortAlias();
  PortAlias(const PortAlias&) = delete;
  PortAlias& operator=(const PortAlias&) = delete;

 private:
  std::string _path;
  std::string _target;
};

}  // namespace tovask::sim
