#pragma once
// The device operations the command line selects by subcommand name. Each takes the connected
// loader and the parsed-arguments record, and reports by printing to the output sink.

#include "engine/cli/parsed_args.h"
#include "engine/loader/esp_loader.h"

namespace tovask::operations {

void read_mac(ESPLoader& esp, ParsedArgs& args);
void chip_id(ESPLoader& esp, ParsedArgs& args);
void erase_region(ESPLoader& esp, ParsedArgs& args);
void run(ESPLoader& esp, ParsedArgs& args);
void flash_id(ESPLoader& esp, ParsedArgs& args);
void read_flash(ESPLoader& esp, ParsedArgs& args);
void read_flash_status(ESPLoader& esp, ParsedArgs& args);
void write_flash_status(ESPLoader& esp, ParsedArgs& args);
void read_mem(ESPLoader& esp, ParsedArgs& args);
void write_mem(ESPLoader& esp, ParsedArgs& args);
void dump_mem(ESPLoader& esp, ParsedArgs& args);

// The progress text of a flash read-back: "%d (%d %%)", overwritten in place until the end.
void flash_progress(std::size_t progress, std::size_t length);

}  // namespace tovask::operations
