// Loading code into the chip's RAM, and starting the flasher stub from it.
#include <fmt/printf.h>

#include "engine/common/hex.h"
#include "engine/common/output_sink.h"
#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"
#include "engine/loader/stopped_error.h"
#include "engine/loader/stub_start_error.h"

namespace tovask {

// The ranges are half-open and widened to 64 bits so offset plus size cannot wrap. For example,
// with a resident range of 0x1000-0x2000, loading 0x100 bytes at 0x1800 throws, while loading at
// 0x2000 passes.
CommandResult ESPLoader::mem_begin(std::uint32_t size, std::uint32_t blocks, std::uint32_t blocksize,
                                   std::uint32_t offset) {
  // Loading over the running stub would pull the ground from under it.
  const std::uint64_t load_start = offset;
  const std::uint64_t load_end = std::uint64_t{offset} + size;
  for (const auto& r : _resident_regions) {
    if (load_start < r.end && load_end > r.start) {
      throw FatalError(fmt::sprintf(
          "Software loader is resident at 0x%08x-0x%08x. Can't load binary at overlapping address range "
          "0x%08x-0x%08x. Either change binary loading address, or use the --no-stub option to disable "
          "the software loader.",
          r.start, r.end, load_start, load_end));
    }
  }
  return check_command("enter RAM download mode", ESP_MEM_BEGIN, pack_u32le({size, blocks, blocksize, offset}));
}

void ESPLoader::mem_block(ByteView data, std::uint32_t seq) {
  // The checksum covers only the data, not the sequence header.
  check_command("write to target RAM", ESP_MEM_DATA, data_block_payload(data, seq), checksum(data));
}

void ESPLoader::mem_finish(std::uint32_t entrypoint) {
  const bool may_jump_first = loader_facts().mem_end_may_jump_first;
  const double timeout = may_jump_first ? MEM_END_ROM_TIMEOUT : DEFAULT_TIMEOUT;
  // An entrypoint of 0 sends flag 1 with no jump target; any other entrypoint sends flag 0
  // followed by the address.
  const Bytes data = pack_u32le({entrypoint == 0 ? 1u : 0u, entrypoint});
  try {
    // Loaders that may jump first get a longer timeout, and a failed answer from them is not an
    // error.
    check_command("leave RAM download mode", ESP_MEM_END, data, 0, timeout);
  } catch (const FatalError&) {
    // The loader may have jumped before it answered.
    if (!may_jump_first) throw;
  }
}

std::unique_ptr<ESPLoader> ESPLoader::run_stub(const StubRecord* stub) {
  // With no record given, the default stub is used, but a loader whose facts forbid loading stubs
  // refuses.
  if (!stub) {
    if (!loader_facts().loads_stub) {
      throw FatalError("Not possible for a stub to load another stub (memory likely to overlap.)");
    }
    stub = STUB_CODE();
    if (!stub) {
      throw FatalError(fmt::sprintf(
          "No flasher stub program is available for %s yet. Use the --no-stub option to talk to the ROM "
          "loader directly.",
          CHIP_NAME()));
    }
  }
  output::line("Uploading stub...");
  const std::pair<const std::optional<Bytes>*, std::uint32_t> fields[] = {
      {&stub->text, stub->text_start},
      {&stub->data, stub->data_start},
  };
  std::uint64_t upload_total = 0;
  // Absent segments count zero toward the progress total and are skipped below.
  for (const auto& [field, address] : fields) upload_total += *field ? (*field)->size() : 0;
  std::uint64_t uploaded = 0;
  output::progress(ProgressStage::uploading_stub, 0, upload_total);
  for (const auto& [field, address] : fields) {
    if (!*field) continue;
    const Bytes& bytes = **field;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // A segment of two and a half blocks yields three blocks, and the last one sends only the
    // remaining half.
    const std::uint32_t blocks = div_roundup(length, ESP_RAM_BLOCK);
    mem_begin(length, blocks, ESP_RAM_BLOCK, address);
    for (std::uint32_t seq = 0; seq < blocks; ++seq) {
      const std::size_t from = std::size_t{seq} * ESP_RAM_BLOCK;
      const std::size_t count = std::min<std::size_t>(ESP_RAM_BLOCK, bytes.size() - from);
      mem_block(ByteView(bytes).subspan(from, count), seq);
      uploaded += count;
      output::progress(ProgressStage::uploading_stub, uploaded, upload_total);
    }
  }
  output::line("Running stub...");
  mem_finish(stub->entry);

  Bytes greeting;
  try {
    // A stop request passes through unchanged; other read failures become a stub-start error
    // carrying a short cause.
    greeting = unless_stopped([&] { return read(); });
  } catch (const StoppedError&) {
    throw;
  } catch (const FatalError& e) {
    throw StubStartError(e.what(), fmt::sprintf("no greeting (%s)", e.what()));
  }
  // The first packet after the jump must equal the stub greeting byte for byte.
  if (greeting != to_bytes(LOADER_STUB_GREETING)) {
    throw StubStartError(fmt::sprintf("Failed to start stub. Unexpected response: %s", repr_bytes(greeting)),
                         fmt::sprintf("a garbled greeting (%s)", repr_bytes(greeting)));
  }
  output::line("Stub running...");
  auto stub_loader = make_stub_loader();
  auto region = [](const std::optional<Bytes>& field, std::uint32_t start) {
    return ResidentRegion{start, std::uint64_t{start} + (field ? field->size() : 0)};
  };
  // The new loader records where the stub's data and text lie, so its mem_begin refuses loads over
  // them.
  stub_loader->_resident_regions = {region(stub->data, stub->data_start), region(stub->text, stub->text_start)};
  return stub_loader;
}

}  // namespace tovask
