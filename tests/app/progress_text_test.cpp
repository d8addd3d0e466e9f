// The progress bar's text in every window: the whole percentage, rounded down, then the time
// left.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/progress_text.h"

namespace korvo {
namespace {

// One call and its exact text. An empty `timeLeft` leaves out the separator as well, so only the
// percentage remains.
struct TextCase {
    const char* name;
    int value;
    int maximum;
    const char* timeLeft;
    const char* expected;
};

// GoogleTest finds this by argument lookup and names the case in failure messages.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, ShowsThePercentageThenTheTimeLeft) {
    const TextCase& c = GetParam();
    EXPECT_EQ(ProgressText(c.value, c.maximum, c.timeLeft), std::string(c.expected));
}

// 27 of 62 is 43.5 percent, shown as 43. A maximum of 0 counts as full instead of dividing by
// zero, and 70 of 62 is held at 100.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProgressTextTest,
    ::testing::Values(TextCase{"Start", 0, 62, "", "0 %"}, TextCase{"RoundsDown", 1, 3, "", "33 %"},
                      TextCase{"WithTimeLeft", 27, 62, "0:12 left", "43 %  \u00B7  0:12 left"},
                      TextCase{"Full", 62, 62, "", "100 %"},
                      TextCase{"EmptyRangeIsFull", 0, 0, "", "100 %"},
                      TextCase{"PastTheMaximumStaysFull", 70, 62, "", "100 %"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvo
