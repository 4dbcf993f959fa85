// The sample application's ESP32-C3 build, a compiled RISC-V program, loaded into the C3's RAM
// as a RAM download puts it there and run on the emulated chip: it greets as on the other
// chips, echoes every byte it hears at the ROM loader's rate and at 921600 baud, and when it
// crashes everything it had printed comes out before the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/image/elf_file.h"
#include "tests/e2e/c3_rig.h"

namespace tovask::sim {
namespace {

using namespace c3;

const std::string BANNER = "Hello from the ESP32-C3 sample application: it echoes what you type, '!' crashes it.\r\n";

std::string sample_app() { return std::string(TOVASK_SAMPLE_APP_DIR) + "/sample-app-esp32c3.elf"; }

class C3SampleApp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TOVASK_SAMPLE_APP_DIR).empty() || !std::filesystem::exists(sample_app()))
      GTEST_SKIP() << "the RISC-V cross compiler is not installed";
  }
  // Every section where the ELF file puts it, then the entry, the line at `baud`.
  static void start(C3Rig& rig, std::uint32_t baud) {
    ELFFile elf(sample_app());
    for (const ELFSection& section : elf.sections) rig.bus.write_bytes(section.addr, section.data);
    rig.chip.start(elf.entrypoint, baud);
    rig.run();
  }
};

TEST_F(C3SampleApp, GreetsAndEchoesEveryByteItHearsAtTheLineRate) {
  for (std::uint32_t baud : {115200u, 921600u}) {
    SCOPED_TRACE(baud);
    C3Rig rig;
    start(rig, baud);
    EXPECT_EQ(rig.host.text(), BANNER);
    rig.host.output.clear();
    // Every byte value but the one that crashes it, several FIFOs' worth in one go.
    Bytes sent;
    for (int round = 0; round < 8; ++round)
      for (int b = 0; b < 256; ++b)
        if (b != '!') sent.push_back(static_cast<std::uint8_t>(b));
    rig.chip.rx(sent);
    rig.run(1000);
    EXPECT_EQ(rig.host.output, sent);
    EXPECT_TRUE(rig.host.faults.empty()) << rig.host.faults.front();
    EXPECT_FALSE(rig.host.crashed()) << rig.host.crash.summary;
    // Done with them, it waits for more.
    EXPECT_FALSE(rig.chip.busy());
  }
}

TEST_F(C3SampleApp, PacedItWaitsForTheHostAndEchoesWhatArrivesAtWallTime) {
  C3Rig rig;
  rig.chip.set_paced(true);
  start(rig, 921600);
  // The greeting, then nothing to do: the program waits for the host, its time following the
  // wall's. Every wait below is bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto drive = [&](std::size_t bytes) {
    while (rig.host.output.size() < bytes && std::chrono::steady_clock::now() < deadline)
      if (!rig.chip.poll()) std::this_thread::sleep_for(std::chrono::duration<double>(std::max(rig.chip.ahead_seconds(), 1e-4)));
  };
  drive(BANNER.size());
  EXPECT_EQ(rig.host.text(), BANNER);
  rig.host.output.clear();
  Bytes sent;
  for (int b = 0; b < 600; ++b) sent.push_back(static_cast<std::uint8_t>(b % 251 == '!' ? '?' : b % 251));
  rig.chip.rx(sent);
  drive(sent.size());
  EXPECT_EQ(rig.host.output, sent);
  EXPECT_TRUE(rig.host.faults.empty()) << rig.host.faults.front();
  // Nothing more to do: once its last echo is out it waits again.
  for (int i = 0; i < 1000 && rig.chip.busy(); ++i) {
    if (!rig.chip.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(rig.chip.busy());
}

TEST_F(C3SampleApp, ACrashStillDeliversEverythingItHadPrinted) {
  C3Rig rig;
  start(rig, 115200);
  rig.host.output.clear();
  rig.chip.rx(to_bytes("!"));
  rig.run();
  ASSERT_TRUE(rig.host.crashed());
  EXPECT_EQ(rig.host.text_at_crash, "\r\nThe sample application stores to address 0 now; this line is its last.\r\n");
  EXPECT_EQ(rig.host.crash.cause, "store/AMO access fault (7)");
  EXPECT_EQ(rig.host.crash.address, 0u);
  EXPECT_NE(rig.host.crash.instruction.find("sw"), std::string::npos) << rig.host.crash.instruction;
}

}  // namespace
}  // namespace tovask::sim
