#pragma once
// UTF-16 lives only next to the Win32 calls; these are its two crossings to the program's UTF-8
// (wchar_t is a UTF-16 unit on Windows). Ill-formed input becomes U+FFFD either way.

#include "text/utf.h"

#include <string>
#include <string_view>

namespace playtally::win32 {

inline std::wstring wide(std::string_view utf8) {
    const std::u16string text = toUtf16(utf8);
    return {text.begin(), text.end()};
}

inline std::string narrow(std::wstring_view utf16) {
    return fromUtf16({reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()});
}

} // namespace playtally::win32
