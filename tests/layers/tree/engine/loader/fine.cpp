// Allowed: own layer, lower layers, the records.
#include "engine/loader/slip.h"
#include "engine/platform/serial_port.h"
#include "engine/stubs/record.h"
#include "engine/loader/loader_protocol.h"
