/*
 * Runs an ELF image on the emulated Xtensa core, with memory made only of the RAM areas a request
 * lists, and reports the registers, a window of memory and why the run stopped. run_on_core copies
 * each segment into a zero-filled host buffer for its area and maps those buffers into a core
 * whose bus refuses every other address. It places a halt at the stop address and optionally at a
 * failure address, then runs in slices of a million cycles until the core stops or the budget is
 * spent. The run counts as reached only when the core halts with reason "done" at the stop
 * address; otherwise the error text gives the cause, the first stray access, a register dump and
 * the recent PCs.
 */
#include "support/core_run.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "engine/common/bytes.h"

namespace tovask::xtensa_test {

namespace xt = tovask::xtensa;

namespace {

// SAR is special register 3 in the Xtensa ISA.
constexpr unsigned kSarRegister = 3;

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// Nothing lives outside the RAM areas: every such access is an error the test reports.
class NoPeripherals : public xt::Bus {
 public:
  // Keeps only the first stray address; because 0 means none, a stray access at address 0 is not
  // recorded.
  bool load(std::uint32_t addr, unsigned, std::uint32_t&, std::uint32_t& cause) override {
    first_stray = first_stray ? first_stray : addr;
    cause = xt::CAUSE_LOAD_STORE_ERROR;
    return false;
  }
  bool store(std::uint32_t addr, unsigned, std::uint32_t, std::uint32_t& cause) override {
    first_stray = first_stray ? first_stray : addr;
    cause = xt::CAUSE_LOAD_STORE_ERROR;
    return false;
  }
  std::uint32_t first_stray = 0;
};

// Pairs an area with the host bytes that back it.
struct Ram {
  MemoryArea area;
  std::vector<std::uint8_t> bytes;

  bool holds(std::uint32_t address, std::uint32_t size) const {
    // Written to avoid wraparound: size is checked against area.size first, and the offset is
    // taken only after address >= base. For example, with base 0x3FFE0000 and size 0x20000,
    // address 0x3FFFFFFC with size 4 gives offset 0x1FFFC <= 0x1FFFC and passes; size 8 fails.
    return address >= area.base && size <= area.size && address - area.base <= area.size - size;
  }
};

}  // namespace

std::vector<MemoryArea> lx106_program_memory() {
  // Instruction RAM is executable and word-only; data RAM is neither.
  return {{0x40100000u, 0x10000u, true, true}, {0x3FFE0000u, 0x20000u, false, false}};
}

std::vector<MemoryArea> windowed_program_memory() {
  return {{0x40000000u, 0x20000u, true, false}, {0x3FFE0000u, 0x20000u, false, false}};
}

CoreRunResult run_on_core(const ELFFile& image, const CoreRunRequest& request) {
  std::vector<Ram> rams;
  for (const MemoryArea& area : request.areas) {
    // Every area is filled before any region is mapped, so the data() pointers handed to the core
    // stay valid while the core exists.
    rams.push_back({area, std::vector<std::uint8_t>(area.size, 0)});
  }
  auto ram_for = [&](std::uint32_t address, std::uint32_t size) -> Ram* {
    for (Ram& ram : rams) {
      if (ram.holds(address, size)) {
        return &ram;
      }
    }
    return nullptr;
  };
  for (const ELFFile::ProgramSegment& segment : image.segments) {
    // A segment's memory size, including its zero-filled part, must fit inside one area; a segment
    // that spans two areas is rejected.
    Ram* ram = ram_for(segment.addr, segment.memory_size);
    if (ram == nullptr) {
      throw std::runtime_error(image.name + ": segment at " + hex(segment.addr) + " (" +
                               std::to_string(segment.memory_size) + " bytes) is outside the mapped memory");
    }
    // Only the file bytes are copied; the rest of the segment keeps the zeros from the fill.
    if (!segment.data.empty()) {
      std::memcpy(ram->bytes.data() + (segment.addr - ram->area.base), segment.data.data(), segment.data.size());
    }
  }

  NoPeripherals bus;
  // The core holds the bus and the RAM buffers, which are declared earlier, so they are destroyed
  // after the core.
  auto core = std::make_unique<xt::Core>(request.config, bus);
  for (Ram& ram : rams) {
    xt::Region region;
    region.base = ram.area.base;
    region.size = ram.area.size;
    region.host = ram.bytes.data();
    region.executable = ram.area.executable;
    region.word_only = ram.area.word_only;
    core->map(region);
  }
  // The reason "done" is what the stop check below looks for.
  core->intercept(request.stop_pc, [](xt::Core& c) { c.halt("done"); });
  if (request.fail_pc != 0) {
    core->intercept(request.fail_pc, [](xt::Core& c) { c.halt("failed"); });
  }
  core->reset();
  // Set after reset so the ELF entry point replaces the reset PC.
  core->set_pc(image.entrypoint);

  CoreRunResult result;
  xt::Stop stop = xt::Stop::budget;
  std::uint64_t used = 0;
  constexpr std::uint64_t kSlice = 1'000'000;
  // Counts the cycles actually used in each slice, so the last slice can overshoot the budget;
  // with a budget of 0 the core never runs and the stop stays budget.
  while (used < request.cycle_budget) {
    std::uint64_t before = core->cycles();
    stop = core->run(kSlice);
    used += core->cycles() - before;
    if (stop != xt::Stop::budget) {
      break;
    }
  }
  result.pc = core->pc();
  result.instructions = core->instructions();
  for (unsigned i = 0; i < 16; ++i) {
    result.a[i] = core->a(i);
  }
  core->read_sr(kSarRegister, result.sar);
  // Memory is read only if the whole window lies in one area; otherwise result.memory stays empty.
  if (Ram* ram = ram_for(request.read_address, request.read_words * 4u); ram != nullptr) {
    const ByteView words(ram->bytes.data() + (request.read_address - ram->area.base), request.read_words * 4u);
    for (unsigned i = 0; i < request.read_words; ++i) {
      result.memory.push_back(get_u32le(words, 4u * i));
    }
  }

  std::ostringstream why;
  switch (stop) {
    case xt::Stop::halted:
      // Both the reason and the PC are checked, so a halt at fail_pc or any other halt counts as a
      // failure.
      if (core->halt_reason() == "done" && core->pc() == request.stop_pc) {
        result.reached = true;
        return result;
      }
      why << "halted (" << core->halt_reason() << ")";
      break;
    case xt::Stop::exception:
      why << "exception cause " << core->exception_cause() << " at " << hex(core->exception_pc()) << ", address "
          << hex(core->exception_vaddr());
      break;
    case xt::Stop::waiti:
      why << "waiting in WAITI";
      break;
    case xt::Stop::budget:
      why << "did not reach " << hex(request.stop_pc) << " within " << request.cycle_budget << " cycles";
      break;
  }
  why << " at PC " << hex(core->pc());
  // Zero means no stray access was recorded.
  if (bus.first_stray != 0) {
    why << "; first access outside memory at " << hex(bus.first_stray);
  }
  why << "\n" << core->register_dump() << "\nrecent PCs:";
  for (std::uint32_t pc : core->recent_pcs()) {
    why << ' ' << hex(pc);
  }
  result.error = why.str();
  return result;
}

}  // namespace tovask::xtensa_test
