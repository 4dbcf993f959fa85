/*
 * Maps each subcommand name to the function that carries it out, held as an Operation variant. The
 * variant's alternative (device, plain or port operation) is chosen by the function's signature
 * and tells the caller how to call it. version is the only function defined here; it prints
 * ENGINE_VERSION through the output sink.
 */
#include "engine/cli/operation_table.h"

#include <map>
#include <string>

#include "engine/cli/device_operations.h"
#include "engine/cli/engine_version.h"
#include "engine/cli/flash_writing.h"
#include "engine/cli/image_operations.h"
#include "engine/cli/monitor_command.h"
#include "engine/common/output_sink.h"

namespace tovask {
namespace {

void version(ParsedArgs&) { output::line("%s", ENGINE_VERSION); }

}  // namespace

const Operation* find_operation(std::string_view name) {
  // Built once, on the first call. std::less<> lets find take the string_view without building a
  // std::string.
  static const std::map<std::string, Operation, std::less<>> table = {
      {"dump_mem", &operations::dump_mem},
      {"read_mem", &operations::read_mem},
      {"write_mem", &operations::write_mem},
      {"write_flash", &operations::write_flash},
      {"run", &operations::run},
      {"read_mac", &operations::read_mac},
      {"chip_id", &operations::chip_id},
      {"flash_id", &operations::flash_id},
      {"read_flash_status", &operations::read_flash_status},
      {"write_flash_status", &operations::write_flash_status},
      {"read_flash", &operations::read_flash},
      {"verify_flash", &operations::verify_flash},
      {"erase_flash", &operations::erase_flash},
      {"erase_region", &operations::erase_region},
      {"version", &version},
      {"elf2image", &operations::elf2image},
      {"make_image", &operations::make_image},
      {"image_info", &operations::image_info},
      {"load_ram", &operations::load_ram},
      {"monitor", &operations::monitor},
  };
  auto it = table.find(name);
  // The pointer refers into the static map, so it stays valid for the program's life. An unknown
  // name gives nullptr.
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace tovask
