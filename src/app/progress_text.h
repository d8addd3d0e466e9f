// The progress bar's text, the same in every window: the whole percentage, then the time left
// once it is known.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "texts/user_texts.h"

namespace korvo {

// E.g. "42 %" or "42 %  ·  0:12 left" for `value` of `maximum`; `timeLeft` may be empty. The
// percentage as a progress bar counts it: whole percent, rounded down, within 0 to 100.
inline std::string ProgressText(int value, int maximum, std::string_view timeLeft) {
    const long long percent =
        maximum > 0 ? std::clamp(static_cast<long long>(value) * 100 / maximum, 0LL, 100LL) : 100;
    std::string text = std::to_string(percent);
    text += kPercentSuffix;
    if (!timeLeft.empty()) {
        text += kTimeLeftSeparator;
        text += timeLeft;
    }
    return text;
}

}  // namespace korvo
