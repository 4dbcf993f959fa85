#pragma once
// The flasher stub programs the engine uploads, one per chip family.

#include "engine/stubs/stub_record.h"

namespace tovask {

// nullptr while no stub program has been built for the family.
const StubRecord* esp8266_stub_program();
const StubRecord* esp32_stub_program();
const StubRecord* esp32c3_stub_program();

}  // namespace tovask
