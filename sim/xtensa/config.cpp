// The two cores the boards carry. Numbers from the cores' configuration headers (summarised in
// docs/xtensa-isa.md §7); the ESP32 interrupt levels are the chip's fixed table in the ESP32
// Technical Reference Manual.
#include "sim/xtensa/core.h"

namespace tovask::xtensa {

CoreConfig CoreConfig::lx106() {
  CoreConfig c{};
  c.name = "lx106";
  c.windowed = false;
  c.lx6_options = false;
  c.unaligned_traps = true;
  c.litbase = true;
  c.reset_vecbase = 0x40000000;
  c.kernel_vector = 0x30;
  c.user_vector = 0x50;
  c.double_vector = 0x70;
  c.excm_level = 1;
  c.num_aregs = 16;
  c.nmi_level = 3;
  c.debug_level = 2;
  c.ccompare_count = 1;
  c.timer_interrupt = {6, 0, 0};
  // Interrupts 0..13 are level 1, 14 is the NMI (level 3).
  for (unsigned i = 0; i < 14; ++i) c.interrupt_level[i] = 1;
  c.interrupt_level[14] = 3;
  c.level_vector = {0, 0, 0x10, 0x20, 0, 0, 0, 0};
  c.prid = 0;
  c.configid0 = 0xC28CDAFA;
  c.configid1 = 0x1082B6F6;
  return c;
}

CoreConfig CoreConfig::esp32() {
  CoreConfig c{};
  c.name = "esp32";
  c.windowed = true;
  c.lx6_options = true;
  c.unaligned_traps = false;
  c.litbase = false;
  c.reset_vecbase = 0x40000000;
  c.kernel_vector = 0x300;
  c.user_vector = 0x340;
  c.double_vector = 0x3C0;
  c.excm_level = 3;
  c.num_aregs = 64;
  c.nmi_level = 7;
  c.debug_level = 6;
  c.ccompare_count = 3;
  c.timer_interrupt = {6, 15, 16};
  // Level of each of the 32 interrupts (timers 6/15/16 at 1/3/5, software 7/29 at 1/3,
  // NMI 14 at 7).
  c.interrupt_level = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 7, 3,
                       5, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 3, 4, 3, 4, 5};
  c.level_vector = {0, 0, 0x180, 0x1C0, 0x200, 0x240, 0x280, 0x2C0};
  c.prid = 0xCDCD;
  c.configid0 = 0;
  c.configid1 = 0;
  return c;
}

}  // namespace tovask::xtensa
