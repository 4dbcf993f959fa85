/*
 * Each operation talks to the loader and prints its result. read_mac also stores the MAC in the
 * job's record, which chip_id reuses when the chip has no ID. read_flash and dump_mem read
 * everything before writing their file in a single step. flash_progress is the read-back's
 * in-place counter.
 */
#include "engine/cli/device_operations.h"


#include <fmt/printf.h>

#include "engine/cli/erase_stop.h"
#include "engine/cli/flash_params.h"
#include "engine/common/file_io.h"
#include "engine/common/job_context.h"
#include "engine/common/output_sink.h"
#include "engine/common/stopwatch.h"
#include "engine/loader/errors.h"

namespace tovask::operations {
namespace {

}  // namespace

void read_mac(ESPLoader& esp, ParsedArgs&) {
  const Bytes mac = esp.read_mac();
  std::string text;
  // Each byte becomes two lowercase hex digits, joined by colons.
  for (auto b : mac) text += (text.empty() ? "" : ":") + fmt::sprintf("%02x", b);
  job::record([&](JobResult& r) { r.mac = text; });
  output::line("%s: %s", "MAC", text);
}

void chip_id(ESPLoader& esp, ParsedArgs& args) {
  try {
    output::line("Chip ID: 0x%08x", esp.chip_id());
  } catch (const NotSupportedError&) {
    // A chip without a chip ID still prints an identifier, its MAC.
    output::line("Warning: %s has no Chip ID. Reading MAC instead.", esp.CHIP_NAME());
    read_mac(esp, args);
  }
}

void erase_region(ESPLoader& esp, ParsedArgs& args) {
  output::line("Erasing region (may be slow depending on size)...");
  const Stopwatch elapsed;
  erase_step(erased_range(args.address.value(), args.size.value()),
             [&] { esp.erase_region(args.address.value(), args.size.value()); });
  output::line("Erase completed successfully in %.1f seconds.", elapsed.seconds());
}

void run(ESPLoader& esp, ParsedArgs&) { esp.run(); }

void flash_id(ESPLoader& esp, ParsedArgs&) {
  const std::uint32_t id = read_flash_id(esp);
  // Example: id 0x1640EF prints manufacturer ef and device 4016. Byte 2, 0x16, is also the key
  // into the size table.
  output::line("Manufacturer: %02x", id & 0xFF);
  output::line("Device: %02x%02x", (id >> 8) & 0xFF, (id >> 16) & 0xFF);
  const auto& sizes = DETECTED_FLASH_SIZES();
  auto it = sizes.find(static_cast<std::uint8_t>((id >> 16) & 0xFF));
  output::line("Detected flash size: %s", it == sizes.end() ? std::string_view("Unknown") : it->second);
}

void flash_progress(std::size_t progress, std::size_t length) {
  // A zero-length read has nothing to show a share of: it is complete.
  const auto percent = length == 0 ? 100 : static_cast<long long>(static_cast<double>(progress) * 100.0 /
                                                                    static_cast<double>(length));
  std::string message = fmt::sprintf("%d (%d %%)", progress, percent);
  // As many backspaces as characters move the cursor back so the next call overwrites the text.
  // Only the final call, where progress equals length, ends the line.
  message += progress == length ? std::string("\n") : std::string(message.size(), '\b');
  output::write(message);
  output::flush();
}

void read_flash(ESPLoader& esp, ParsedArgs& args) {
  const std::uint32_t address = args.address.value();
  // A flash answers every address, wrapping past its end, so a range beyond the chip would
  // come back as its start again. Its size is known from its identity when the identity's
  // size byte is one of the sizes it encodes.
  if (const auto size = flash_size_of_id(read_flash_id(esp))) {
    const std::uint64_t flash_end = flash_size_bytes(*size);
    // The sum is taken in 64 bits so that address plus size cannot wrap. Example: address 0x3FF000
    // with size 0x2000 against an end of 0x400000 reaches 0x401000 and is refused.
    if (std::uint64_t{address} + args.size.value() > flash_end) {
      throw FatalError(fmt::sprintf(
          "Cannot read 0x%x bytes at 0x%08x: the range passes the end of the flash (%s, 0x%x bytes). Nothing was "
          "read.",
          std::uint64_t{args.size.value()}, address, *size, flash_end));
    }
  }
  ESPLoader::ProgressFunction progress;
  if (!args.no_progress) progress = flash_progress;
  const Stopwatch elapsed;
  const Bytes data = esp.read_flash(address, args.size.value(), progress);
  const double t = elapsed.seconds();
  // The leading carriage return writes over the progress text. A zero elapsed time shows 0 kbit/s
  // instead of dividing by zero.
  output::line("\rRead %d bytes at 0x%x in %.1f seconds (%.1f kbit/s)...", data.size(), address, t,
               t > 0 ? static_cast<double>(data.size()) / t * 8 / 1000 : 0.0);
  write_file_atomically(args.filename.value(), data);
}

void read_flash_status(ESPLoader& esp, ParsedArgs& args) {
  output::line("Status value: 0x%04x", esp.read_status(args.bytes.value()));
}

void write_flash_status(ESPLoader& esp, ParsedArgs& args) {
  const std::uint32_t num_bytes = args.bytes.value();
  // The width follows the byte count: 2 bytes gives "0x%04x".
  const std::string format = fmt::sprintf("0x%%0%dx", num_bytes * 2);
  const std::uint32_t value =
      num_bytes >= 4 ? args.value.value() : args.value.value() & ((1u << (8 * num_bytes)) - 1);
  output::line("Initial flash status: %s", fmt::sprintf(format, esp.read_status(num_bytes)));
  output::line("Setting flash status: %s", fmt::sprintf(format, value));
  esp.write_status(value, num_bytes, args.non_volatile);
  output::line("After flash status:   %s", fmt::sprintf(format, esp.read_status(num_bytes)));
}

void read_mem(ESPLoader& esp, ParsedArgs& args) {
  const std::uint32_t address = args.address.value();
  output::line("0x%08x = 0x%08x", address, esp.read_reg(address));
}

void write_mem(ESPLoader& esp, ParsedArgs& args) {
  const std::uint32_t address = args.address.value();
  const std::uint32_t value = args.value.value();
  const std::uint32_t mask = args.mask.value();
  esp.write_reg(address, value, mask, 0);
  output::line("Wrote %08x, mask %08x to %08x", value, mask, address);
}

void dump_mem(ESPLoader& esp, ParsedArgs& args) {
  const std::string& filename = args.filename.value();
  const std::uint32_t address = args.address.value();
  const std::uint32_t size = args.size.value();
  // Read everything first, then write the file in one step like read_flash: a failed read
  // leaves no partial dump behind.
  Bytes data;
  // Only whole words are read: a size of 10 reads two words, 8 bytes.
  data.reserve(size / 4 * 4);
  for (std::uint32_t i = 0; i < size / 4; ++i) {
    append(data, pack_u32le({esp.read_reg(address + 4 * i)}));
    const std::uint64_t length = data.size();
    // Progress prints at each 1 KiB boundary, with the share of the requested size.
    if (length % 1024 == 0) output::printf("\r%d bytes read... (%d %%) ", length, length * 100 / size);
    output::flush();
  }
  write_file_atomically(filename, data);
  output::line("Done!");
}

}  // namespace tovask::operations
