/*
 * Returns each chip family's stub record by address, so none of these three returns nullptr.
 */
#include "engine/stubs/stub_programs.h"

#include "engine/stubs/stub_images.h"

namespace tovask {

const StubRecord* esp8266_stub_program() { return &esp8266_stub_record(); }
const StubRecord* esp32_stub_program() { return &esp32_stub_record(); }
const StubRecord* esp32c3_stub_program() { return &esp32c3_stub_record(); }

}  // namespace tovask
