/*
 * Guesses a text's dominant script from fixed code point ranges. detectScript reads the text by
 * code point, counts classified ones up to SAMPLE_LIMIT along with each script's first offset,
 * then picks the most frequent script before kKana unless kana, Hangul and Han together outnumber
 * it; kNames and kLangs, indexed by Script, fill in the result.
 */
#include "core/lang/script.h"

#include <array>

#include "core/lang/lang_code.h"
#include "core/lang/text.h"

namespace mirel::lang {
namespace {

// Order matters: the selection loop treats the scripts before kKana as alphabetic and kKana,
// kHangul and kHan as CJK; kNone reuses kScriptCount as a value outside the tables.
enum Script {
  kLatin,
  kGreek,
  kCyrillic,
  kHebrew,
  kArabic,
  kDevanagari,
  kThai,
  kKana,
  kHangul,
  kHan,
  kScriptCount,
  kNone = kScriptCount
};

constexpr std::array<const char*, kScriptCount> kNames = {
    "latin",      "greek", "cyrillic", "hebrew", "arabic",
    "devanagari", "thai",  "kana",     "hangul", "han"};
constexpr std::array<const char*, kScriptCount> kLangs = {"",   "el", "ru", "he", "ar",
                                                          "hi", "th", "ja", "ko", "zh"};

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

Script classify(char32_t c) {
  if (in(c, 0x41, 0x5A) || in(c, 0x61, 0x7A) || in(c, 0xC0, 0x24F)) return kLatin;
  if (in(c, 0x370, 0x3FF)) return kGreek;
  if (in(c, 0x400, 0x4FF)) return kCyrillic;
  if (in(c, 0x590, 0x5FF) || in(c, 0xFB1D, 0xFB4F)) return kHebrew;
  if (in(c, 0x600, 0x6FF) || in(c, 0x750, 0x77F) || in(c, 0x8A0, 0x8FF) || in(c, 0xFB50, 0xFDFF) ||
      in(c, 0xFE70, 0xFEFF)) {
    return kArabic;
  }
  if (in(c, 0x900, 0x97F)) return kDevanagari;
  if (in(c, 0xE00, 0xE7F)) return kThai;
  // Checked before the kana range, which contains both code points.
  if (c == 0x30FB || c == 0x30A0) return kNone;  // katakana middle dot and double hyphen
  if (in(c, 0x3040, 0x30FF) || in(c, 0x31F0, 0x31FF)) return kKana;
  if (in(c, 0xAC00, 0xD7AF) || in(c, 0x1100, 0x11FF) || in(c, 0x3130, 0x318F)) return kHangul;
  if (in(c, 0x4E00, 0x9FFF) || in(c, 0x3400, 0x4DBF) || in(c, 0xF900, 0xFAFF) ||
      in(c, 0x20000, 0x3FFFF)) {
    return kHan;
  }
  return kNone;
}

}  // namespace

std::string dirOf(std::string_view script) {
  return script == "arabic" || script == "hebrew" ? "rtl" : "ltr";
}

ScriptGuess detectScript(std::u16string_view text) {
  std::array<int, kScriptCount> counts{};
  std::array<std::size_t, kScriptCount> firstSeen{};
  int counted = 0;
  for (std::size_t i = 0; i < text.size() && counted < SAMPLE_LIMIT;) {
    const std::size_t at = i;
    const Script s = classify(nextCodePoint(text, i));
    // Unclassified code points advance i but do not count toward the sample.
    if (s == kNone) continue;
    if (counts[s]++ == 0) firstSeen[s] = at;
    ++counted;
  }
  if (counted == 0) return {};

  int best = -1;
  Script picked = kNone;
  // best starts at -1, so the first script with a count wins; a tie reads firstSeen[picked] only
  // after some script was picked, since best is then positive.
  for (int s = kLatin; s < kKana; ++s) {
    if (counts[s] == 0) continue;
    if (counts[s] > best || (counts[s] == best && firstSeen[s] < firstSeen[picked])) {
      best = counts[s];
      picked = static_cast<Script>(s);
    }
  }
  // Strictly greater: 9 Latin and 10 Han give han, while 10 and 10 give latin. With no alphabetic
  // script best stays -1, so any CJK count wins and picked is never read unset.
  if (counts[kKana] + counts[kHangul] + counts[kHan] > best) {
    const Script cjk = counts[kKana] ? kKana : counts[kHangul] ? kHangul : kHan;
    return {kNames[cjk], kLangs[cjk], "ltr"};
  }
  return {kNames[picked], kLangs[picked], dirOf(kNames[picked])};
}

}  // namespace mirel::lang
