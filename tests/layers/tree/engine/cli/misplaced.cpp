// Terminal headers belong to the platform; tests are outside the engine.
#include <termios.h>
#include "tests/support/fake_port.h"
#include "engine/image/elf_file.h"
