#pragma once
// Getting a freshly opened port to a synchronised loader: the reset into the serial loader on
// the control lines, the SYNC exchange, the retries a connection policy allows, and the hard
// reset that leaves the loader again.

#include <optional>
#include <string_view>

#include "engine/common/fatal_error.h"
#include "engine/loader/connect_policy.h"
#include "engine/loader/loader_link.h"
#include "engine/loader/reset_mode.h"

namespace tovask {

class Connector {
 public:
  Connector(LoaderLink& link, const ConnectPolicy& policy) : link_(link), policy_(policy) {}

  void sync();
  // One reset (per `mode`) and the policy's SYNC tries after it: the last try's error, or
  // nothing once synchronised. `esp32r0_delay`: the long reset early ESP32 revisions need.
  std::optional<FatalError> connect_attempt(ResetMode mode, bool esp32r0_delay);
  // The policy's cycles of attempts, printed as dots on one line; FatalError naming
  // `chip_name` when none succeeds.
  void connect(ResetMode mode, std::string_view chip_name);
  void hard_reset();

 private:
  LoaderLink& link_;
  ConnectPolicy policy_;
};

}  // namespace tovask
