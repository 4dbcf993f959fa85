// Every subcommand the parser accepts is carried out by an operation of the right kind: one
// that runs inside the device run flow exactly when the subcommand takes a connection.

#include "engine/cli/operation_table.h"

#include <gtest/gtest.h>

#include "engine/cli/option_tables.h"

namespace tovask {
namespace {

TEST(OperationTable, EverySubcommandHasAnOperationOfItsKind) {
  ASSERT_FALSE(subcommands().empty());
  for (const SubcommandSpec& sub : subcommands()) {
    const Operation* op = find_operation(sub.name);
    ASSERT_NE(op, nullptr) << sub.name << " has no operation";
    EXPECT_EQ(std::holds_alternative<DeviceOperation>(*op), sub.takes_connection) << sub.name;
  }
  EXPECT_EQ(find_operation("no_such_subcommand"), nullptr);
}

}  // namespace
}  // namespace tovask
