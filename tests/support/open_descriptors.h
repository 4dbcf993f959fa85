#pragma once
// How many file descriptors this process holds open, for tests that check nothing leaks.

#include <dirent.h>

#include <cstddef>

namespace tovask::testing {

inline std::size_t open_descriptor_count() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

}  // namespace tovask::testing
