/* UART0, polled through its registers: the same logic on both chips, built with the chip's
 * facts from its chip_config.h. */
#ifndef TOVASK_STUB_UART_H
#define TOVASK_STUB_UART_H

#include <stdbool.h>
#include <stdint.h>

/* Interrupts of the UART off, so nothing but the stub takes bytes from the FIFO. */
void uart_init(void);
/* Move whatever the receive FIFO holds into the RX ring. Cheap when it is empty; called from
 * every busy-wait and from the main loop. */
void uart_service(void);
/* Queue bytes for sending, waiting for FIFO room while draining the receive side. */
void uart_write(void* ctx, const uint8_t* data, uint32_t len);
/* Wait until the transmit FIFO is empty and, where the chip can tell, the transmitter idle
 * (bounded). */
void uart_drain(void);
/* Before the stub hands the chip over: wait until everything queued has left the line. */
void uart_finish(void);
/* Switch to baud; current is the rate the host says the line has now (0: unknown). */
bool uart_change_baud(void* ctx, uint32_t baud, uint32_t current);
/* Busy-wait about us microseconds, calling uart_service() at least every 50 of them. */
void uart_delay_us(uint32_t us);

#endif
