#include "engine/cli/flash_writing.h"

#include <zlib.h>

#include <algorithm>

#include <fmt/printf.h>

#include "engine/cli/erase_stop.h"
#include "engine/cli/flash_digest.h"
#include "engine/cli/flash_params.h"
#include "engine/cli/skip_unchanged.h"
#include "engine/common/hex.h"
#include "engine/common/job_context.h"
#include "engine/common/md5.h"
#include "engine/common/output_sink.h"
#include "engine/common/stopwatch.h"
#include "engine/image/sha256.h"
#include "engine/loader/capability_guards.h"
#include "engine/loader/errors.h"
#include "engine/loader/stopped_error.h"

namespace tovask::operations {
namespace {

Bytes zlib_compress(ByteView data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK) {
    throw FatalError("Compressing the image failed");
  }
  out.resize(length);
  return out;
}

// The file's bytes from its start, leaving it rewound for whoever reads it next.
Bytes read_whole(OpenFile& file) {
  file.rewind();
  Bytes data = file.read_all();
  file.rewind();
  return data;
}

// pad_to (data, 4), taking the bytes over instead of copying them.
Bytes padded_to_words(Bytes data) {
  data.resize((data.size() + 3) / 4 * 4, 0xFF);
  return data;
}

// Sends one image in blocks, with a progress line per block and a summary line. The progress
// events count the bytes sent (compressed, when compressing) once the chip has taken them.
void send_image(ESPLoader& esp, std::uint32_t address, const Bytes& image, bool compress) {
  const auto size = static_cast<std::uint32_t>(image.size());
  const std::uint32_t block_size = esp.FLASH_WRITE_SIZE();
  Bytes data;
  double ratio = 1.0;
  std::uint32_t blocks = 0;
  // The ROM loader erases the range at the begin, which takes a while.
  if (compress) {
    data = zlib_compress(image);
    ratio = static_cast<double>(size) / static_cast<double>(data.size());
    erase_step(erased_range(address, size),
               [&] { blocks = esp.flash_defl_begin(size, static_cast<std::uint32_t>(data.size()), address); });
  } else {
    data = image;
    erase_step(erased_range(address, size), [&] { blocks = esp.flash_begin(size, address); });
  }

  std::uint32_t seq = 0;
  std::size_t written = 0;
  const Stopwatch elapsed;
  output::progress(ProgressStage::writing, 0, data.size());
  try {
    for (std::size_t at = 0; at < data.size(); at += block_size, ++seq) {
      output::printf("\rWriting at 0x%08x... (%d %%)", address + seq * block_size,
                     100 * (std::uint64_t{seq} + 1) / std::max<std::uint32_t>(blocks, 1));
      output::flush();
      ByteView block = ByteView(data).subspan(at, std::min<std::size_t>(block_size, data.size() - at));
      if (compress) {
        // Inflating and writing a well-compressed block takes the chip longer.
        esp.flash_defl_block(block, seq, DEFAULT_TIMEOUT * ratio * 2);
        written += block.size();
      } else {
        const Bytes padded = pad_to(block, block_size);
        esp.flash_block(padded, seq);
        written += padded.size();
      }
      output::progress(ProgressStage::writing, at + block.size(), data.size());
    }
  } catch (...) {
    // Stopped mid-write (the stop may surface as the failure of the wait it cut short): end
    // the progress line and say what the flash now holds.
    if (!stop_requested()) throw;
    output::line();
    // Erases go by whole sectors: the rest of the last one may be erased too.
    output::line("WARNING: Stopped while writing: %s is now partly written.", erased_range(address, size));
    throw StoppedError();
  }
  const double t = elapsed.seconds();
  if (compress) {
    const std::string speed = t > 0 ? fmt::sprintf(" (effective %.1f kbit/s)", size / t * 8 / 1000) : "";
    output::line("\rWrote %d bytes (%d compressed) at 0x%08x in %.1f seconds%s...", size, written, address, t, speed);
  } else {
    const std::string speed =
        t > 0 ? fmt::sprintf(" (%.1f kbit/s)", static_cast<double>(written) / t * 8 / 1000) : "";
    output::line("\rWrote %d bytes at 0x%08x in %.1f seconds%s...", written, address, t, speed);
  }
}

// Whether the chip confirmed the data; false where the loader cannot compute digests.
bool check_digest(ESPLoader& esp, std::uint32_t address, const Bytes& image) {
  try {
    confirm_flash_digest(esp, address, image);
  } catch (const NotImplementedInROMError&) {
    return false;  // this ROM cannot tell; the write stands unconfirmed
  }
  output::line("Hash of data verified.");
  return true;
}

// Keeps what went into the flash at `address` in the running job's record.
void record_image(std::uint32_t address, const std::string& file, const Bytes& image) {
  if (JobContext::current() == nullptr) return;
  ImageRecord record{address, file, hexify(sha256_digest(image), false)};
  job::record([&](JobResult& r) {
    r.images.push_back(std::move(record));
    r.bytes_written += image.size();
  });
}

}  // namespace

void write_flash(ESPLoader& esp, ParsedArgs& args) {
  if (!args.compress && !args.no_compress) args.compress = !args.no_stub;
  const bool compress = args.compress.value_or(false);

  auto& pairs = args.addr_filename.value();
  const std::uint64_t flash_end = flash_size_bytes(args.flash_size.value());
  // Everything that would make the write unsound is refused before anything is erased.
  for (auto& pair : pairs) {
    const std::uint64_t length = pair.file.size();
    if (pair.address + length > flash_end) {
      throw FatalError(fmt::sprintf(
          "File %s (length %d) at offset %d will not fit in %d bytes of flash. Use --flash-size argument, or change "
          "flashing address.",
          pair.file.path(), length, std::uint64_t{pair.address}, flash_end));
    }
    // Flash is erased a whole sector at a time: the bytes before the address would be lost.
    if (pair.address % ESPLoader::FLASH_SECTOR_SIZE != 0) {
      throw FatalError(fmt::sprintf(
          "Address 0x%08x of %s is not a multiple of 4096: writing there would erase the bytes before it in the "
          "same flash sector. Nothing was written; choose an address on a 4096-byte boundary.",
          pair.address, pair.file.path()));
    }
  }
  if (args.verify && !supports(esp, Capability::md5)) {
    throw FatalError(fmt::sprintf(
        "--verify needs the chip to compute MD5 digests, which the %s ROM loader cannot do. Nothing was written; "
        "leave out --no-stub, or --verify.",
        esp.CHIP_NAME()));
  }

  if (args.skip_unchanged) check_skip_unchanged(esp, args.erase_all);

  if (args.erase_all) erase_flash(esp, args);

  bool unverified = false;
  job::record([](JobResult& r) { r.verified = false; });
  for (auto& pair : pairs) {
    if (args.no_stub) output::line("Erasing flash...");
    Bytes image = padded_to_words(read_whole(pair.file));
    if (image.empty()) {
      output::line("WARNING: File %s is empty", pair.file.path());
      continue;
    }
    image = _update_image_flash_params(esp, pair.address, args, std::move(image));
    if (args.skip_unchanged) {
      // Returns once every sector is proven to hold the image: no digest of the whole file.
      write_changed_sectors(esp, pair.address, image,
                            [&](std::uint32_t at, const Bytes& run) { send_image(esp, at, run, compress); });
      output::line("Hash of data verified.");
    } else {
      send_image(esp, pair.address, image, compress);
      if (!check_digest(esp, pair.address, image)) unverified = true;
    }
    record_image(pair.address, pair.file.path(), image);
  }
  job::record([&](JobResult& r) { r.verified = !unverified; });
  if (unverified && !args.stub_fallback) {
    output::line("WARNING: The data written was not verified: this loader cannot compute MD5 digests "
                 "(leave out --no-stub to have every write checked).");
  }

  output::line("\nLeaving...");
  if (!esp.loader_facts().leaves_loader_on_flash_end) {
    // Leave flash mode but keep the loader answering: the run flow may still hand the chip back.
    try {
      esp.flash_begin(0, 0);
      if (compress) {
        esp.flash_defl_finish(false);
      } else {
        esp.flash_finish(false);
      }
    } catch (const StoppedError&) {
      throw;
    } catch (const FatalError& e) {
      // The job failed, but not its data: say so, or the user flashes a good board again.
      throw FatalError(fmt::sprintf("The data is written%s; only leaving flash mode afterwards failed: %s",
                                    unverified ? "" : " and verified", e.what()));
    }
  }

  if (args.verify) {
    output::line("Verifying just-written flash...");
    output::line("(This option is deprecated, flash contents are now always read back after flashing.)");
    verify_flash(esp, args);
  }
}

void erase_flash(ESPLoader& esp, ParsedArgs&) {
  output::line("Erasing flash (this may take a while)...");
  const Stopwatch elapsed;
  erase_step("the whole flash", [&] { esp.erase_flash(); });
  output::line("Chip erase completed successfully in %.1fs", elapsed.seconds());
}

void verify_flash(ESPLoader& esp, ParsedArgs& args) {
  bool differences = false;
  // write_flash --verify has no --diff of its own: it verifies by digest only.
  const bool show_diff = args.diff == "yes";
  for (auto& pair : args.addr_filename.value()) {
    const Bytes image = _update_image_flash_params(esp, pair.address, args, pad_to(read_whole(pair.file), 4));
    const auto n = static_cast<std::uint32_t>(image.size());
    output::line("Verifying 0x%x (%d) bytes @ 0x%08x in flash against %s...", n, n, pair.address, pair.file.path());
    if (esp.flash_md5sum(pair.address, n) == md5_hex(image)) {
      output::line("-- verify OK (digest matched)");
      continue;
    }
    differences = true;
    if (!show_diff) {
      output::line("-- verify FAILED (digest mismatch)");
      continue;
    }
    const Bytes flash = esp.read_flash(pair.address, n);
    std::vector<std::uint32_t> diff;
    for (std::uint32_t i = 0; i < n; ++i)
      if (flash[i] != image[i]) diff.push_back(i);
    if (diff.empty()) {
      // The digests disagreed but the bytes read back match: the flash changed between reads.
      output::line("-- verify FAILED: digest mismatch, but the data read back matches the file");
      continue;
    }
    output::line("-- verify FAILED: %d differences, first @ 0x%08x", diff.size(), pair.address + diff.front());
    for (auto i : diff) output::line("   %08x %02x %02x", pair.address + i, flash[i], image[i]);
  }
  if (differences) throw FatalError("Verify failed.");
}

}  // namespace tovask::operations
