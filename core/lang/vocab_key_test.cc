/*
 * Checks vocabKey, keyCore, vocabKeyInto and isCountableSurface in three ways: a table of surfaces
 * by language, a letter check, and a randomized comparison against reference versions. The
 * reference versions apply ICU general categories and u_strToLower to every code point, with no
 * ASCII shortcuts. The random test draws short strings from an ASCII-only alphabet and from a
 * mixed one, which reach both the fast and the general branches for both KeyCase values. A last
 * test checks whether vocabKeyInto's view points into the surface or into the scratch string.
 */
#include "core/lang/vocab_key.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <random>

#include "core/lang/text.h"

namespace mirel::lang {
namespace {

TEST(VocabKey, Table) {
  struct Case {
    std::u16string surface;
    const char* lang;
    std::u16string key;
  };
  // "ko-KR" and "zh-TW" keep case because keyCaseOf looks only at the base language; "" and "xx"
  // take the lower-casing default.
  const Case cases[] = {
      {u"  Running, ", "en", u"running"},
      {u"\u201CDon't\u201D", "en", u"don't"},
      {u"(E-Mail)", "de", u"e-mail"},
      {u"\u00C9t\u00E9!", "fr", u"\u00E9t\u00E9"},  // diacritics stay
      {u"Cafe\u0301", "fr", u"cafe\u0301"},         // a trailing mark stays
      {u"...", "en", u""},
      {u"  ", "en", u""},
      {u"", "en", u""},
      {u"2024", "en", u"2024"},
      {u"\u00BD", "en", u"\u00BD"},  // a number (No)
      {u"NASA", "ja", u"NASA"},      // CJK keeps case
      {u"\u300C\u6771\u4EAC\u300D", "ja", u"\u6771\u4EAC"},
      {u"Seoul\uC5D0\uC11C", "ko-KR", u"Seoul\uC5D0\uC11C"},
      {u"ABC", "zh-TW", u"ABC"},
      {u"ABC", "", u"abc"},  // unknown language lowers
      {u"ABC", "xx", u"abc"},
      {u"\u0130stanbul", "tr", u"i\u0307stanbul"},   // not the Turkish mapping
      {u"\U0001F600word\U0001F600", "en", u"word"},  // symbols past U+FFFF
      {u"\U00020000\u5B57", "zh", u"\U00020000\u5B57"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vocabKey(c.surface, c.lang), c.key) << toUtf8(c.surface) << " " << c.lang;
  }
  // keyCore keeps the capitals that vocabKey would lower while dropping the spaces and guillemets
  // around them.
  EXPECT_EQ(keyCore(u" \u00AB\u00C9t\u00E9\u00BB "), u"\u00C9t\u00E9");
}

TEST(IsCountableSurface, NeedsALetter) {
  EXPECT_TRUE(isCountableSurface(u"a"));
  // A single letter is enough, so a leading digit does not stop "3D" from counting.
  EXPECT_TRUE(isCountableSurface(u"3D"));
  EXPECT_TRUE(isCountableSurface(u"\u6F22"));
  EXPECT_TRUE(isCountableSurface(u"\U00020000"));
  // Digits (Nd), punctuation and a vulgar fraction (No) are word-like but carry no letter (L).
  EXPECT_FALSE(isCountableSurface(u"2024"));
  EXPECT_FALSE(isCountableSurface(u"3.50"));
  EXPECT_FALSE(isCountableSurface(u"\u00BD"));
  EXPECT_FALSE(isCountableSurface(u""));
  EXPECT_FALSE(isCountableSurface(u"\u0301"));  // a lone mark is no letter
}

// The rules spelled out with ICU for every code point, without fast paths.
std::u16string referenceKey(std::u16string_view surface, KeyCase keyCase) {
  // The characters a key may begin or end with: letters, marks and numbers by general category.
  auto keep = [](UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
  };
  // White space is trimmed explicitly here, while keyCore relies on white space never being a
  // letter, mark or number; agreement in the random test checks that claim.
  const std::u16string_view s = trimJs(surface);
  std::size_t b = 0, e = s.size();
  while (b < e) {
    std::size_t next = b;
    // `next` moves past the whole code point, one or two units, so a supplementary symbol is
    // stripped as a unit; b stays at the start of the first kept code point.
    if (keep(static_cast<UChar32>(nextCodePoint(s, next)))) break;
    b = next;
  }
  while (e > b) {
    std::size_t prev = e;
    if (keep(static_cast<UChar32>(previousCodePoint(s, prev)))) break;
    e = prev;
  }
  const std::u16string_view core = s.substr(b, e - b);
  if (keyCase == KeyCase::kKeep) return std::u16string(core);
  // Full lower-casing can lengthen the text (U+0130 becomes i plus U+0307), so the buffer leaves
  // room to grow plus one unit for the terminator.
  std::u16string out(core.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale selects root case mapping, matching the locale-independent rule (no Turkish
  // dotless i).
  const int32_t n = u_strToLower(
      reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
      reinterpret_cast<const UChar*>(core.data()), static_cast<int32_t>(core.size()), "", &status);
  // On failure the key becomes empty, so the comparison fails visibly instead of reading past the
  // result.
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Classifies every code point through ICU, including ASCII, unlike isCountableSurface.
bool referenceCountable(std::u16string_view surface) {
  for (std::size_t i = 0; i < surface.size();) {
    if (U_GET_GC_MASK(static_cast<UChar32>(nextCodePoint(surface, i))) & U_GC_L_MASK) return true;
  }
  return false;
}

// ASCII-only strings take the fast paths; the others mix in units that do not
// (letters with case mappings, marks, white space beyond ASCII, symbols, a
// supplementary letter and lone surrogates).
TEST(VocabKey, FastPathsAgreeWithTheGeneralRules) {
  // White space, punctuation, digits and both cases of letters, so trimming and lower-casing are
  // each taken and skipped.
  const std::u16string ascii = u" \t\n.,;:'\"-_()!?09aZzAmM";
  std::u16string mixed = ascii + u"\u00C9\u00E9\u0130\u00DF\u0301\u00A0\u3000\u2019\u00BD\u6F22";
  mixed += u"\U00010400\U0001F600";  // Deseret capital letter, an emoji
  mixed.push_back(0xD800);
  mixed.push_back(0xDC00);
  // A fixed seed makes every failing string reproducible.
  std::mt19937 random(20240611);
  // One scratch string reused across calls, as callers do; a stale value left in it would show up
  // as a mismatch.
  std::u16string key;
  for (const std::u16string* alphabet : {&ascii, static_cast<const std::u16string*>(&mixed)}) {
    for (int i = 0; i < 4000; ++i) {
      // Lengths from 0 to 8 units, so the empty string and all-trimmed strings occur often.
      std::u16string s(random() % 9, u' ');
      for (char16_t& c : s) c = (*alphabet)[random() % alphabet->size()];
      for (KeyCase keyCase : {KeyCase::kLower, KeyCase::kKeep}) {
        const std::u16string expected = referenceKey(s, keyCase);
        EXPECT_EQ(vocabKey(s, keyCase), expected) << toUtf8(s);
        EXPECT_EQ(vocabKeyInto(s, keyCase, key), expected) << toUtf8(s);
      }
      // keyCore is the case-kept key, so it is compared with the kKeep reference.
      EXPECT_EQ(keyCore(s), referenceKey(s, KeyCase::kKeep)) << toUtf8(s);
      EXPECT_EQ(isCountableSurface(s), referenceCountable(s)) << toUtf8(s);
    }
  }
}

TEST(VocabKeyInto, ViewsTheSurfaceUnlessLowerCasingChangesIt) {
  std::u16string scratch = u"old";
  const std::u16string surface = u"(word)";
  const std::u16string_view kept = vocabKeyInto(surface, KeyCase::kLower, scratch);
  EXPECT_EQ(kept, u"word");
  // No copy is made when nothing needs lower-casing: the view starts one unit into the surface,
  // just after "(".
  EXPECT_EQ(kept.data(), surface.data() + 1);
  EXPECT_EQ(vocabKeyInto(u"\"NASA\"", KeyCase::kKeep, scratch), u"NASA");
  EXPECT_EQ(vocabKeyInto(u"\"NASA\"", KeyCase::kLower, scratch), u"nasa");
  // The earlier contents of scratch ("old") are overwritten, not appended to.
  EXPECT_EQ(scratch, u"nasa");
  // The non-ASCII branch, lowered through appendLowerFull into scratch.
  EXPECT_EQ(vocabKeyInto(u"\u00C9T\u00C9", KeyCase::kLower, scratch), u"\u00E9t\u00E9");
  // All punctuation trims to nothing, which means the token has no key.
  EXPECT_EQ(vocabKeyInto(u"...", KeyCase::kLower, scratch), u"");
}

}  // namespace
}  // namespace mirel::lang
