// common may not reach up to the loader.
#include <vector>
#include "engine/loader/esp_loader.h"
