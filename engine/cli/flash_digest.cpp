/*
 * Compares the chip's MD5 of a flash range with the MD5 of the expected bytes, and prints both
 * digests before failing.
 */
#include "engine/cli/flash_digest.h"

#include "engine/common/md5.h"
#include "engine/common/output_sink.h"
#include "engine/loader/errors.h"

namespace tovask::operations {

void confirm_flash_digest(ESPLoader& esp, std::uint32_t address, ByteView data) {
  const std::string expected = md5_hex(data);
  const std::string actual = esp.flash_md5sum(address, static_cast<std::uint32_t>(data.size()));
  if (actual == expected) return;
  output::line("File  md5: %s", expected);
  output::line("Flash md5: %s", actual);
  // A flash digest equal to this one means the range reads back erased, not written.
  output::line("MD5 of 0xFF is %s", md5_hex(Bytes(data.size(), 0xFF)));
  throw FatalError("MD5 of file does not match data in flash!");
}

}  // namespace tovask::operations
