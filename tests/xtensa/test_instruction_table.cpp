// The instruction table the decoder and the run loop are made from: every row's encoding is
// reachable, and no two rows claim the same word.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/xtensa/decoder.h"

namespace tovask::xtensa {
namespace {

struct Row {
  Op op;
  const char* mnemonic;
  std::uint32_t mask, match;
};

std::vector<Row> encoded_rows() {
  std::vector<Row> rows;
#define TOVASK_XTENSA_TEST_ROW(id, name, option, handler, mask, match, operands) \
  rows.push_back({Op::id, name, mask, match});
  TOVASK_XTENSA_OPS(TOVASK_XTENSA_TEST_ROW)
#undef TOVASK_XTENSA_TEST_ROW
  std::erase_if(rows, [](const Row& r) { return (r.match & ~r.mask) != 0; });  // the decoder's markers
  return rows;
}

TEST(InstructionTable, EveryRowDecodesToItsInstruction) {
  for (const Row& row : encoded_rows()) {
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(row.match), static_cast<std::uint8_t>(row.match >> 8),
                                   static_cast<std::uint8_t>(row.match >> 16)};
    const Decoded d = decode(bytes, 3);
    EXPECT_EQ(d.op, row.op) << row.mnemonic;
    EXPECT_EQ(d.length, instruction_length(bytes[0])) << row.mnemonic;
  }
}

TEST(InstructionTable, NoTwoRowsClaimTheSameWord) {
  const std::vector<Row> rows = encoded_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      const std::uint32_t both = rows[i].mask & rows[j].mask;
      EXPECT_NE(rows[i].match & both, rows[j].match & both) << rows[i].mnemonic << " and " << rows[j].mnemonic;
    }
  }
}

}  // namespace
}  // namespace tovask::xtensa
