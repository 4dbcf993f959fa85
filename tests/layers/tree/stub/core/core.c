/* Firmware shares only the protocol header. */
#include "engine/loader/loader_protocol.h"
#include "engine/common/bytes.h"
#include "stub/core/stub_core.h"
