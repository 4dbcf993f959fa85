// The image layer sits below the command line.
#include "engine/cli/parsed_args.h"
