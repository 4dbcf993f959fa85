#pragma once
// Writing files to flash (compressed or plain, confirmed by the chip's MD5), erasing the whole
// flash, and verifying files against flash.

#include "engine/cli/parsed_args.h"
#include "engine/loader/esp_loader.h"

namespace tovask::operations {

void write_flash(ESPLoader& esp, ParsedArgs& args);
void erase_flash(ESPLoader& esp, ParsedArgs& args);
// Throws FatalError "Verify failed." after reporting every file, when any differs.
void verify_flash(ESPLoader& esp, ParsedArgs& args);

}  // namespace tovask::operations
