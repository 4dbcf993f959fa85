// The application stands on the engine, not on the board.
#include "engine/cli/tovask_main.h"
#include "sim/board.h"
