/* What each chip's firmware layer provides to the shared firmware pieces. */
#ifndef TOVASK_STUB_CHIP_H
#define TOVASK_STUB_CHIP_H

#include <stdint.h>

/* Move whatever the UART's receive FIFO holds into the RX ring. Cheap when it is empty; called
 * from every busy-wait and from the main loop. */
void chip_uart_service(void);

/* Busy-wait, calling chip_uart_service() at least every 50 microseconds. */
void uart_delay_us(uint32_t us);

#endif
