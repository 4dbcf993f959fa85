/* UART0 of the ESP32, polled through its registers. */
#ifndef TOVASK_STUB_UART_ESP32_H
#define TOVASK_STUB_UART_ESP32_H

#include <stdbool.h>
#include <stdint.h>

/* Interrupts of the UART off, so nothing but the stub takes bytes from the FIFO. */
void uart_init(void);
/* Queue bytes for sending, waiting for FIFO room while draining the receive side. */
void uart_write(void* ctx, const uint8_t* data, uint32_t len);
/* Wait until everything queued has left the line, shift register included (bounded). */
void uart_drain(void);
/* Switch to baud; current is the rate the host says the line has now (0: unknown). */
bool uart_change_baud(void* ctx, uint32_t baud, uint32_t current);
/* Busy-wait about us microseconds, servicing the UART in between. */
void uart_delay_us(uint32_t us);

#endif
