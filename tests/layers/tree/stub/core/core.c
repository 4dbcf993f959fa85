/* Firmware shares only the protocol header. */
#include "protocol/loader_protocol.h"
#include "engine/common/bytes.h"
#include "stub/core/stub_core.h"
