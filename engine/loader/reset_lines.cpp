/*
 * Drives the serial port's RTS line and pulses it to hard-reset the chip.
 */
#include "engine/loader/reset_lines.h"

#include "engine/common/sleep.h"

namespace tovask {

void set_rts_applied(SerialPort& port, bool state) {
  port.set_rts(state);
  // DTR is rewritten at its current level, so it keeps its state.
  port.set_dtr(port.dtr());
}

void pulse_hard_reset(SerialPort& port) {
  set_rts_applied(port, true);  // EN low
  sleep_seconds(0.1);
  // RTS stays asserted for 0.1 s before release.
  set_rts_applied(port, false);
}

}  // namespace tovask
