/*
 * Checks how read_window_command_args reads a window command's JSON: the label falls back to the
 * calling window's label when absent or null and is an error when not a string, while a point is
 * produced only when both x and y are numbers.
 */
#include "app/modules/window_module.h"

#include <gtest/gtest.h>

#include "support/call_helper.h"

namespace kivo {
namespace {

using testing::FakeShell;
using testing::make_call;

TEST(WindowCommandArgs, LabelDefaultsToTheCallingWindowAndMustBeAText) {
  auto shell = FakeShell::create();
  auto read = [&](nlohmann::json args) {
    auto call = make_call(*shell, "plugin:window|title", std::move(args), "callpop");
    auto read = read_window_command_args(call.call);
    call.call.resolve(nullptr);
    return read;
  };
  EXPECT_EQ(read(nlohmann::json::object())->label, "callpop");
  EXPECT_EQ(read({{"label", nullptr}})->label, "callpop");
  EXPECT_EQ(read({{"label", "main"}})->label, "main");
  EXPECT_EQ(read({{"label", 3}}).error(),
            "invalid args `label` for command `plugin:window|title`: expected a string");
  // An x without a y, or a y given as a string, yields no point rather than an error.
  EXPECT_FALSE(read({{"x", 1}})->point);
  EXPECT_FALSE(read({{"x", 1}, {"y", "2"}})->point);
  auto point = read({{"x", 1.5}, {"y", -2}})->point;
  ASSERT_TRUE(point);
  EXPECT_EQ(point->x, 1.5);
  EXPECT_EQ(point->y, -2);
}

}  // namespace
}  // namespace kivo
