/* Loaded into RAM and started by load_ram: prints one line on UART0 of the ESP8266, then
   waits polling the UART status (the board idles cheaply on that). Interrupts are masked
   first, since the ROM loader leaves the UART receive interrupt armed. */

#define UART0_FIFO (*(volatile unsigned*)0x60000000)
#define UART0_STATUS (*(volatile unsigned*)0x6000001C)
#define TXFIFO_COUNT(status) (((status) >> 16) & 0xFF)

static const char message[] = "Hello from RAM\n";

void hello_main(void) {
  __asm__ volatile("rsil a2, 15" ::: "a2", "memory");
  for (const char* p = message; *p; ++p) {
    while (TXFIFO_COUNT(UART0_STATUS) >= 120) {
    }
    UART0_FIFO = (unsigned char)*p;
  }
  for (;;) (void)UART0_STATUS;
}
