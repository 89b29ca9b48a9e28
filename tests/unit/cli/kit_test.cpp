/*
 * Checks two helpers of the command line tools: the grouping of digits by commas, and the
 * splitting of a command's arguments into flags, operands and a problem text. Both are called with
 * fixed values, so the tests share no state.
 */
#include "kit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace cli {
namespace {

TEST(Grouped, GroupsDigitsByThreesWhateverTheSign) {
  const struct {
    std::int64_t n;
    const char* want;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {12345678, "12,345,678"},
      {-1, "-1"},
      {-123, "-123"},
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  // The smallest 64-bit value has no positive counterpart, so the sign cannot simply be removed by
  // negating.
  for (const auto& c : cases) EXPECT_EQ(grouped(c.n), c.want) << c.n;
}

TEST(Tool, CommandWordsTakeHelpBesideTheirOwnFlags) {
  constexpr Tool tool("t", "t 1", "Usage: t\n");
  const Words words = tool.parse({"t", "run", "--fast", "-h", "file"}, 2, {"--fast"});
  EXPECT_TRUE(words.problem.empty());
  EXPECT_TRUE(words.has("--fast"));
  EXPECT_TRUE(words.has("-h"));
  EXPECT_EQ(words.operands, std::vector<std::string>{"file"});
  EXPECT_EQ(tool.parse({"t", "run", "--slow"}, 2, {"--fast"}).problem, "unknown option --slow");
  EXPECT_FALSE(tool.answer_alone({"t", "run"}).has_value()) << "a command is left to its own words";
}

}  // namespace
}  // namespace cli
