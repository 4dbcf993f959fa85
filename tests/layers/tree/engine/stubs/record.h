// The records include only common.
#include "engine/common/bytes.h"
#include "engine/platform/serial_port.h"
