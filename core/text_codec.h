// Small text encodings every area needs: a code point as UTF-8, and
// percent-encoding for URLs.
#pragma once

#include <string>
#include <string_view>

namespace mirel {

// Appends the UTF-8 form of `cp` (at most U+10FFFF; surrogates are the
// caller's to avoid).
void appendUtf8(std::string& out, char32_t cp);

// RFC 3986 percent-encoding: letters, digits and "-_.~" stay, and so does
// every character of `keep` (e.g. "/" for paths); every other byte becomes
// "%XX" with upper-case hex digits.
std::string percentEncode(std::string_view text, std::string_view keep = {});

}  // namespace mirel
