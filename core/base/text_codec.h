// Small text encodings every area needs: a code point as UTF-8,
// percent-encoding for URLs, a URL attribute as the browser reads it, and
// text escaped for the markup we write.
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

// The value of one hex digit (either case), or -1 for any other character.
int hexDigitValue(char c);

// A URL written in markup as the browser's URL parser sees it: tabs and line
// breaks anywhere removed, controls and spaces at both ends removed. Checks
// of a scheme ("javascript:") must look at this, not at the raw attribute.
std::string urlAsParsed(std::string_view raw);

// Appends `text` as HTML or XML character data (& < > escaped) or, with
// `attribute`, as the inside of a double-quoted attribute value (" escaped as
// well). Nothing else changes: the bytes are the caller's to have validated.
void appendHtmlEscaped(std::string& out, std::string_view text, bool attribute);

// `text` for any place in an XML document we write (element text or a
// double-quoted attribute): & < > " escaped, and the characters XML 1.0
// cannot hold dropped (C0 controls but tab, line feed and carriage return;
// U+FFFE and U+FFFF).
std::string escapeXml(std::string_view text);

}  // namespace mirel
