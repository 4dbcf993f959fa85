// The image formats stand on the chip facts, never on the connection classes.
#include "engine/loader/esp_loader.h"
