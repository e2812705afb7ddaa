// A guess of a text's script and writing direction, from fixed code point
// ranges. The reader uses it for sections whose markup names no direction or
// language.
#pragma once

#include <string>
#include <string_view>

namespace mirel::lang {

struct ScriptGuess {
  // "latin", "greek", "cyrillic", "hebrew", "arabic", "devanagari", "thai",
  // "kana", "hangul" or "han".
  std::string script = "latin";
  std::string lang;  // the language the script implies ("ja", "ru", …), or ""
  std::string dir = "ltr";
  bool operator==(const ScriptGuess&) const = default;
};

// Counts up to SAMPLE_LIMIT classified code points. The most frequent of the
// alphabetic scripts wins (the earliest in the text on a tie) unless kana,
// Hangul and Han together are strictly more frequent; then kana wins if any
// was seen, else Hangul, else Han. Nothing classified gives latin/ltr.
ScriptGuess detectScript(std::u16string_view text);

// "rtl" for "arabic" and "hebrew", otherwise "ltr".
std::string dirOf(std::string_view script);

}  // namespace mirel::lang
