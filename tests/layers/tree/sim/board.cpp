// The board plays the stub's core, and knows nothing of the application or the chip layers.
#include "stub/core/stub_core.h"
#include "stub/esp32/uart_esp32.h"
#include "app/main_window.h"
#include "engine/loader/slip.h"
