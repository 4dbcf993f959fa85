/* A small application for trying the simulated board (and a real one): it announces itself on
 * UART0, then echoes every byte it receives. A '!' makes it write one last line and crash at
 * once, with the line still in the transmit FIFO: what a developer needs to see of a crash.
 * Built for the ESP8266, for the ESP32 with -DAPP_ESP32, or for the ESP32-C3 (RISC-V) with
 * -DAPP_ESP32C3. It polls the UART and uses no ROM function, so it runs wherever the chip
 * starts it: from flash after a reset, or from RAM. */
#include <stdint.h>

#if defined(APP_ESP32)
/* Registers on the peripheral bus; the transmit FIFO is written through its AHB alias and the
 * receive count taken from the FIFO pointers (the chip's errata on both). */
#define UART0_BASE 0x3FF40000u
#define CHIP_NAME "ESP32"
#elif defined(APP_ESP32C3)
/* The counts in STATUS are ten bits wide here. */
#define UART0_BASE 0x60000000u
#define CHIP_NAME "ESP32-C3"
#define COUNT_MASK 0x3FFu
#else
#define UART0_BASE 0x60000000u
#define CHIP_NAME "ESP8266"
#endif

#define UART0_REG(offset) (*(volatile uint32_t*)(uintptr_t)(UART0_BASE + (offset)))
#define UART_RX_FIFO UART0_REG(0x00u)
#define UART_TX_FIFO (*(volatile uint32_t*)(uintptr_t)0x60000000u)
#define UART_INT_ENA UART0_REG(0x0Cu)
#define UART_INT_CLR UART0_REG(0x10u)
#define UART_STATUS UART0_REG(0x1Cu)
#define UART_MEM_RX_STATUS UART0_REG(0x60u)
#if !defined(COUNT_MASK)
#define COUNT_MASK 0xFFu
#endif
#define RXFIFO_CNT(status) ((status) & COUNT_MASK)
#define TXFIFO_CNT(status) (((status) >> 16) & COUNT_MASK)
#define FIFO_SIZE 128u

static uint32_t rx_count(void) {
#if defined(APP_ESP32)
    uint32_t count = RXFIFO_CNT(UART_STATUS);
    uint32_t pointers = UART_MEM_RX_STATUS;
    uint32_t rd = (pointers >> 2) & 0x7FFu;
    uint32_t wr = (pointers >> 13) & 0x7FFu;
    if (wr != rd) {
        return wr > rd ? wr - rd : wr + FIFO_SIZE - rd;
    }
    return count > 0u ? FIFO_SIZE : 0u;
#else
    return RXFIFO_CNT(UART_STATUS);
#endif
}

static void put(char c) {
    while (TXFIFO_CNT(UART_STATUS) >= FIFO_SIZE - 2u) {
    }
    UART_TX_FIFO = (uint8_t)c;
}

static void print(const char* text) {
    while (*text) {
        put(*text++);
    }
}

void app_main(void) {
    UART_INT_ENA = 0u;
    UART_INT_CLR = 0x7FFFFu;
    print("Hello from the " CHIP_NAME " sample application: it echoes what you type, '!' crashes it.\r\n");
    for (;;) {
        uint32_t count = rx_count();
        while (count-- > 0u) {
            char c = (char)(UART_RX_FIFO & 0xFFu);
            if (c == '!') {
                /* No wait for the transmitter: the line is still in the FIFO when the store
                 * to address 0 faults. */
                print("\r\nThe sample application stores to address 0 now; this line is its last.\r\n");
                *(volatile uint32_t*)(uintptr_t)0u = 0u;
            }
            put(c);
        }
    }
}
