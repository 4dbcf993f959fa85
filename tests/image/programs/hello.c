/* Loaded into RAM and started by load_ram: for every byte it receives on UART0 of the ESP8266
   it answers one line naming the byte; SLIP frame delimiters (0xC0) are skipped, so a host
   may wrap what it sends in frames. Waiting for the host keeps the answer from reaching a
   host that is still reading its own replies; polling the UART status lets the board idle
   cheaply. Interrupts are masked first, since the ROM loader leaves the UART receive
   interrupt armed. */

#define UART0_FIFO (*(volatile unsigned*)0x60000000)
#define UART0_STATUS (*(volatile unsigned*)0x6000001C)
#define RXFIFO_COUNT(status) ((status)&0xFF)
#define TXFIFO_COUNT(status) (((status) >> 16) & 0xFF)

static const char message[] = "Hello from RAM: ";

static void put(char c) {
  while (TXFIFO_COUNT(UART0_STATUS) >= 120) {
  }
  UART0_FIFO = (unsigned char)c;
}

void hello_main(void) {
  __asm__ volatile("rsil a2, 15" ::: "a2", "memory");
  for (;;) {
    while (RXFIFO_COUNT(UART0_STATUS) == 0) {
    }
    const char received = (char)(UART0_FIFO & 0xFF);
    if ((unsigned char)received == 0xC0) continue;
    for (const char* p = message; *p; ++p) put(*p);
    put(received);
    put('\n');
  }
}
