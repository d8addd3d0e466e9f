// Texts with named places: "no adapter with serial number {serial} is attached" filled in with
// its values, so that a translation may put the places where its language wants them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvo {

// One named place and what stands there.
struct TextValue {
    std::string_view name;  // without the braces: "serial"
    std::string_view value;
};

// `text` with every "{name}" of `values` replaced by its value. A place without a value stays as
// it is; a value is never searched for places itself.
inline std::string FillIn(std::string_view text, std::initializer_list<TextValue> values) {
    std::string filled;
    filled.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const TextValue* found = nullptr;
        for (const TextValue& value : values) {
            if (value.name == name) {
                found = &value;
            }
        }
        filled.append(text.substr(at, open - at));
        if (found != nullptr) {
            filled.append(found->value);
        } else {
            filled.append(text.substr(open, close + 1 - open));
        }
        at = close + 1;
    }
    filled.append(text.substr(at));
    return filled;
}

}  // namespace korvo
