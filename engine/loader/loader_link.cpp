// The link layer: port, baud rate, control lines, frames.
#include "engine/loader/loader_link.h"

#include <fmt/printf.h>

#include "engine/common/fatal_error.h"
#include "engine/loader/reset_lines.h"

namespace tovask {

LoaderLink::LoaderLink(std::shared_ptr<SerialPort> port, bool trace_enabled)
    : port_(std::move(port)), trace_(trace_enabled), reader_(std::make_unique<SlipReader>(*port_, trace_)) {}

void LoaderLink::set_baudrate(std::uint32_t baud) {
  try {
    port_->set_baudrate(baud);
  } catch (const SerialPortError& e) {
    // The port's own words say which port, and for a network port what its server answered.
    throw FatalError(fmt::sprintf("Failed to set baud rate %d. The driver may not support this rate. %s", baud, e.what()));
  }
}

Bytes LoaderLink::read() { return reader_->read(); }

Bytes LoaderLink::read(const WaitDeadline& deadline) { return reader_->read(deadline); }

void LoaderLink::write(ByteView packet) {
  Bytes frame = slip_encode(packet);
  trace_("Write %d bytes: %s", frame.size(), HexFormatter(frame));
  port_->write(frame);
}

void LoaderLink::flush_input() {
  port_->reset_input_buffer();
  reader_ = std::make_unique<SlipReader>(*port_, trace_);
}

void LoaderLink::set_dtr(bool state) { port_->set_dtr(state); }

void LoaderLink::set_rts(bool state) { set_rts_applied(*port_, state); }

}  // namespace tovask
