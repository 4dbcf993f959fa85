#pragma once
// What one job did to one board, as a record front ends read instead of the printed text:
// the board it found, what it wrote where, and how it ended. Filled in as the job goes, so a
// live display can show the chip and MAC as soon as they are known.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovask {

// One image a job wrote: where, from which file, and the SHA-256 of the bytes that went into
// the flash there (after any header change the write made, so it matches a read-back).
struct ImageRecord {
  std::uint32_t address = 0;
  std::string file;
  std::string sha256;  // lowercase hex

  friend bool operator==(const ImageRecord&, const ImageRecord&) = default;
};

struct JobResult {
  std::string command;  // the subcommand, e.g. "write_flash"
  std::string port;     // the port the job connected through; empty until it did
  std::string chip;     // the chip's description, e.g. "ESP32D0WDQ6 (revision 1)"; empty until known
  std::string chip_name;  // the family's short name, e.g. "ESP32"
  std::string mac;        // "aa:bb:cc:dd:ee:ff"; empty until read
  std::optional<std::uint32_t> flash_id;    // JEDEC id as the flash answers it
  std::optional<std::uint64_t> flash_size;  // bytes, once known
  std::vector<ImageRecord> images;
  std::uint64_t bytes_written = 0;  // image bytes written to flash
  bool verified = false;            // every written image was confirmed by the chip's digest
  double seconds = 0;
  std::optional<std::string> error;  // the failure's text; unset when the job succeeded
  bool stopped = false;              // ended by a stop request

  bool ok() const { return !error.has_value(); }
};

}  // namespace tovask
