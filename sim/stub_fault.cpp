/*
 * Maps each accepted --stub-fault spelling to its StubFault value; matching is exact and
 * case-sensitive, and any other text throws.
 */
#include "sim/stub_fault.h"

#include <stdexcept>
#include <string>

namespace tovask::sim {

StubFault parse_stub_fault(std::string_view kind) {
  if (kind == "never-greets") return StubFault::never_greets;
  if (kind == "crashes-at-entry") return StubFault::crashes_at_entry;
  if (kind == "garbled-greeting") return StubFault::garbled_greeting;
  if (kind == "mute-after-greeting") return StubFault::mute_after_greeting;
  // The message quotes the rejected text and lists every accepted kind.
  throw std::invalid_argument("--stub-fault: '" + std::string(kind) +
                              "' is not never-greets, crashes-at-entry, garbled-greeting or mute-after-greeting");
}

}  // namespace tovask::sim
