#pragma once

#include <optional>
#include <string>
#include <string_view>

// Appends the code point c to out as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The code points of text, or nothing when it is not valid UTF-8: a byte out
// of place, a sequence cut short, an overlong form, a surrogate, or a value
// beyond U+10FFFF.
std::optional<std::u32string> Utf8CodePoints(std::string_view text);
