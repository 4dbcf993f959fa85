#pragma once
// The stub firmware builds, as generated from their ELF files (stub_esp8266.cpp,
// stub_esp32.cpp, stub_esp32c3.cpp; see stub/README.md for how they are made).

#include "engine/stubs/stub_record.h"

namespace tovask {

const StubRecord& esp8266_stub_record();
const StubRecord& esp32_stub_record();
const StubRecord& esp32c3_stub_record();

}  // namespace tovask
