// The two word rules every caller applies to tokens.
//
// vocabKey() is the key under which a word's learning state, frequency rank,
// exam level and example sentences are stored: the surface trimmed, stripped of
// leading and trailing characters that are not letters, marks or numbers
// (inner apostrophes and hyphens stay: "don't", "e-mail"), and lower-cased with
// the locale-independent full mapping unless the base language is zh, ja or
// ko. Diacritics are never removed. "" means the token has no key.
#pragma once

#include <string>
#include <string_view>

namespace mirel::lang {

// Whether keys of a language keep their case (zh, ja, ko) or are lower-cased.
enum class KeyCase { kLower, kKeep };
KeyCase keyCaseOf(std::string_view lang);

std::u16string vocabKey(std::u16string_view surface, std::string_view lang);
std::u16string vocabKey(std::u16string_view surface, KeyCase keyCase);

// As vocabKey without allocating per word: the key is a view of `surface`
// itself when lower-casing leaves it unchanged (always for kKeep), otherwise of
// `scratch`, which it overwrites. The view lives as long as both do, unchanged.
std::u16string_view vocabKeyInto(std::u16string_view surface, KeyCase keyCase,
                                 std::u16string& scratch);

// `surface` without leading and trailing white space and without leading and
// trailing runs of characters that are not letters, marks or numbers; case
// kept. This is also the display form of a counted word.
std::u16string_view keyCore(std::u16string_view surface);

// True when `surface` contains at least one Unicode letter: numbers and symbols
// are word-like segments but never counted as words.
bool isCountableSurface(std::u16string_view surface);

}  // namespace mirel::lang
