#pragma once
// The reset line sequences, on a bare port: the hard reset behind --after hard_reset, for the
// loader's connection and for the serial monitor, which resets the board without a loader.

#include "engine/platform/serial_port.h"

namespace tovask {

// Pulses EN low through RTS for 0.1 s; DTR keeps its state (it is written again with each
// RTS change, as some USB-serial drivers apply RTS only together with a DTR update).
void pulse_hard_reset(SerialPort& port);

// RTS, then DTR again at its recorded state: for drivers that apply RTS only with DTR.
void set_rts_applied(SerialPort& port, bool state);

}  // namespace tovask
