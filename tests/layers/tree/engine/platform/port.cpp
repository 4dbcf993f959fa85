// The platform is below the records and the application.
#include <termios.h>
#include "engine/stubs/record.h"
#include "app/main_window.h"
