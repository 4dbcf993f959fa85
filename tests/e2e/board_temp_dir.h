#pragma once
// A scratch directory for one test (flash images, logs), removed afterwards, and whole-file
// reads and writes of what the board and the tests put there.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/common/bytes.h"
#include "tests/support/temp_dir.h"

namespace tovask::test {

using TempDir = tovask::testing::TempDir;

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tovask::test
