// Text between the logic's UTF-8 and Windows' UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace korvo::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace korvo::win32
