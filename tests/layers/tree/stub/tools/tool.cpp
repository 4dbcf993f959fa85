// Host tools are not firmware.
#include "engine/common/bytes.h"
