#pragma once
// The flash image file: the board's flash content kept on disk so it outlives the program.

#include <cstddef>
#include <string>

#include "engine/common/bytes.h"

namespace tovask::sim {

class FlashStore {
 public:
  // Opens (or creates) the file, locks it against a second board, and returns its first
  // `size` bytes; a shorter file is extended with 0xFF on disk. Throws std::runtime_error
  // naming the file and the reason.
  FlashStore(const std::string& path, std::size_t size);
  ~FlashStore();
  FlashStore(const FlashStore&) = delete;
  FlashStore& operator=(const FlashStore&) = delete;

  Bytes& content() { return _content; }

  // Writes the range back and waits until the disk has it (fdatasync), so a change the
  // host has been told about survives a crash of the board.
  void write_back(std::size_t offset, std::size_t length);

  const std::string& path() const { return _path; }

 private:
  void _write_all(std::size_t offset, ByteView bytes);

  std::string _path;
  int _fd = -1;
  Bytes _content;
};

}  // namespace tovask::sim
