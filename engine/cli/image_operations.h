#pragma once
// The image subcommands: building images from ELF files and raw files, printing an image's
// contents, and loading an image into a connected chip's RAM to run it.

#include "engine/cli/parsed_args.h"
#include "engine/loader/esp_loader.h"

namespace tovask::operations {

void elf2image(ParsedArgs& args);
void make_image(ParsedArgs& args);
void image_info(ParsedArgs& args);
void load_ram(ESPLoader& esp, ParsedArgs& args);

}  // namespace tovask::operations
