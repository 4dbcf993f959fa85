// The tovask command line.
#include "engine/cli/engine_main.h"

int main(int argc, char** argv) { return tovask::_main(argc, argv); }
