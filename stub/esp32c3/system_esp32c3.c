/* Start-up and RAM download on the ESP32-C3. */
#include "stub/firmware/chip.h"
#include "stub/firmware/ram_load.h"

#define REG(address) (*(volatile uint32_t*)(uintptr_t)(address))

/* RTC watchdog and super watchdog, in RTC_CNTL at 0x60008000. */
#define RTC_WDTCONFIG0 REG(0x60008090u)
#define RTC_WDTWPROTECT REG(0x600080A8u)
#define RTC_SWD_CONF REG(0x600080ACu)
#define RTC_SWD_WPROTECT REG(0x600080B0u)
#define SWD_AUTO_FEED_EN (1u << 31)
/* Timer group 0's watchdog at 0x6001F000. */
#define TIMG0_WDTCONFIG0 REG(0x6001F048u)
#define TIMG0_WDTWPROTECT REG(0x6001F064u)
#define TIMG_WDT_CONF_UPDATE_EN (1u << 22) /* takes the new configuration over */

#define WDT_WRITE_KEY 0x50D83AA1u /* RTC and timer-group watchdogs */
#define SWD_WRITE_KEY 0x8F1D312Au

/* RAM a download may go to: the SRAM through the data bus, and through the instruction bus
 * (aligned words only, as instruction RAM on the Xtensa chips; whether the C3's instruction
 * bus takes narrower stores is not relied on). The ICache's 16 KiB below 0x40380000 are not
 * RAM for a download. */
const ram_region chip_ram_regions[] = {
    {0x3FC80000u, 0x3FCE0000u, false},
    {0x40380000u, 0x403E0000u, true},
};
const uint32_t chip_ram_region_count = sizeof chip_ram_regions / sizeof chip_ram_regions[0];

/* UNCONFIRMED which watchdogs run under the ROM loader (docs/hardware-facts.md UC4; a first
 * board shows it by surviving a whole-chip erase): stop all three, so a long chip erase
 * cannot reset the chip. Each is unlocked with its key, changed and locked again. The RTC
 * watchdog goes off with its stages and its flash-boot mode; the super watchdog, which cannot
 * be switched off from here, is fed by the hardware itself; timer group 0's watchdog goes off
 * and takes the change over. */
void chip_start(void) {
    RTC_WDTWPROTECT = WDT_WRITE_KEY;
    RTC_WDTCONFIG0 = 0u;
    RTC_WDTWPROTECT = 0u;

    RTC_SWD_WPROTECT = SWD_WRITE_KEY;
    RTC_SWD_CONF |= SWD_AUTO_FEED_EN;
    RTC_SWD_WPROTECT = 0u;

    TIMG0_WDTWPROTECT = WDT_WRITE_KEY;
    TIMG0_WDTCONFIG0 = TIMG_WDT_CONF_UPDATE_EN;
    TIMG0_WDTWPROTECT = 0u;
}

/* Programs built for this chip are plain RISC-V functions: a plain call. The download may have
 * stored the code through the data bus, so the instruction fetch is synchronised first
 * (UNCONFIRMED that fence.i is all it takes, docs/hardware-facts.md UC6). */
void chip_enter(uint32_t entry) {
    __asm__ volatile("fence.i" ::: "memory");
    ((void (*)(void))(uintptr_t)entry)();
}
