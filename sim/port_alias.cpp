/*
 * Creates a symbolic link to the pseudo-terminal on construction and removes it on destruction. It
 * never replaces anything that is not a link.
 */
#include "sim/port_alias.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace tovask::sim {

namespace fs = std::filesystem;

PortAlias::PortAlias(std::string path, const std::string& target) : _path(std::move(path)), _target(target) {
  std::error_code error;
  // symlink_status examines the link itself, not its target, so a dangling link still counts as a
  // link to replace.
  const fs::file_status status = fs::symlink_status(_path, error);
  if (fs::exists(status) && !fs::is_symlink(status)) {
    throw std::runtime_error("--link " + _path + ": something other than a link is there");
  }
  fs::remove(_path, error);
  if (const fs::path parent = fs::path(_path).parent_path(); !parent.empty()) fs::create_directories(parent, error);
  // Only this call's outcome decides the throw below, because on success it clears the error left
  // by remove or create_directories.
  fs::create_symlink(_target, _path, error);
  if (error) throw std::runtime_error("--link " + _path + ": " + error.message());
}

PortAlias::~PortAlias() {
  std::error_code error;
  // A link that now points elsewhere, for example to another board, is left in place.
  if (fs::read_symlink(_path, error) == fs::path(_target)) fs::remove(_path, error);
}

}  // namespace tovask::sim
