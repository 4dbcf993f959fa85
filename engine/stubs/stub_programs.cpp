#include "engine/stubs/stub_programs.h"

namespace tovask {

// The chip builds of the stub firmware are not part of the engine yet; until they are, the
// default path refuses clearly instead of uploading bytes that would not run on a chip.
const StubRecord* esp8266_stub_program() { return nullptr; }
const StubRecord* esp32_stub_program() { return nullptr; }

}  // namespace tovask
