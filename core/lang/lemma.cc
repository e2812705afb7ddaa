#include "core/lang/lemma.h"

#include <algorithm>

#include "core/lang/lang_code.h"
#include "core/lang/text.h"

namespace mirel::lang {

bool StringPool::containsSince(std::size_t from, std::u16string_view s) const {
  for (std::size_t i = from; i < size(); ++i) {
    if ((*this)[i] == s) return true;
  }
  return false;
}

namespace {

inline bool endsWith(std::u16string_view s, std::u16string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

inline std::u16string_view dropLast(std::u16string_view s, std::size_t n) {
  return s.substr(0, s.size() - n);
}

// An English candidate: the first `len` units of the lower-cased word, plus
// `extra` when it is not 0. Every rule derives its candidates this way, so they
// are collected without building strings.
struct Derived {
  std::uint32_t len = 0;
  char16_t extra = 0;
  std::size_t size() const { return len + (extra ? 1 : 0); }
};

// English suffix rules over a lower-cased word; primary candidates first.
class EnglishCandidates {
 public:
  explicit EnglishCandidates(std::u16string_view w) : w_(w) { build(); }
  template <typename F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < primaryCount_; ++i) f(primary_[i]);
    for (std::size_t i = 0; i < secondaryCount_; ++i) f(secondary_[i]);
  }

 private:
  bool same(const Derived& a, const Derived& b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (at(a, i) != at(b, i)) return false;
    }
    return true;
  }
  char16_t at(const Derived& d, std::size_t i) const { return i < d.len ? w_[i] : d.extra; }
  bool known(const Derived& c) const {
    for (std::size_t i = 0; i < primaryCount_; ++i) {
      if (same(primary_[i], c)) return true;
    }
    for (std::size_t i = 0; i < secondaryCount_; ++i) {
      if (same(secondary_[i], c)) return true;
    }
    return false;
  }
  void primary(std::size_t len, char16_t extra = 0) {
    const Derived c{static_cast<std::uint32_t>(len), extra};
    if (c.size() >= 2 && !known(c) && primaryCount_ < kMax) primary_[primaryCount_++] = c;
  }
  void secondary(std::size_t len) {
    const Derived c{static_cast<std::uint32_t>(len), 0};
    if (c.size() >= 3 && !known(c) && secondaryCount_ < kMax) secondary_[secondaryCount_++] = c;
  }
  // The first `len` units without their last one when they end in a doubled letter.
  void primaryUndoubled(std::size_t len) {
    if (len > 1 && w_[len - 1] == w_[len - 2]) primary(len - 1);
  }

  void build() {
    const std::u16string_view w = w_;
    const std::size_t n = w.size();
    if (endsWith(w, u"ies") && n > 4) primary(n - 3, u'y');
    if (endsWith(w, u"s") && !endsWith(w, u"ss") && n > 3) primary(n - 1);
    if (endsWith(w, u"es") && n > 3) secondary(n - 2);
    if (endsWith(w, u"ing") && n > 5) {
      primary(n - 3, u'e');
      primaryUndoubled(n - 3);
      secondary(n - 3);
    }
    if (endsWith(w, u"ed") && n > 3) {
      primary(n - 2, u'e');
      primaryUndoubled(n - 2);
      secondary(n - 2);
    }
    if (endsWith(w, u"est") && n > 4) {
      primary(n - 2);  // a word in "e" plus "st" gives its base
      primaryUndoubled(n - 3);
      secondary(n - 3);
    }
    if (endsWith(w, u"er") && n > 4) {
      primary(n - 1);
      primaryUndoubled(n - 2);
      secondary(n - 2);
    }
  }

  static constexpr std::size_t kMax = 8;  // the rules give at most 7 of each
  std::u16string_view w_;
  Derived primary_[kMax];
  Derived secondary_[kMax];
  std::size_t primaryCount_ = 0;
  std::size_t secondaryCount_ = 0;
};

// Most surfaces are lower-case ASCII already; they skip the case mapping.
bool isLowerAscii(std::u16string_view s) {
  for (char16_t c : s) {
    if (c >= 0x80 || (c >= u'A' && c <= u'Z')) return false;
  }
  return true;
}

bool isRomanceOrGermanic(std::string_view base) {
  for (std::string_view b : {"es", "fr", "it", "pt", "de", "nl", "ca", "ro"}) {
    if (base == b) return true;
  }
  return false;
}

// ---- Korean ----------------------------------------------------------------

constexpr char16_t kSyllableFirst = 0xAC00;
constexpr char16_t kSyllableLast = 0xD7A3;
constexpr int kFinalNieun = 4;
constexpr int kFinalSsangSios = 20;

bool isSyllable(char16_t c) { return c >= kSyllableFirst && c <= kSyllableLast; }
int initialOf(char16_t c) { return (c - kSyllableFirst) / 588; }
int medialOf(char16_t c) { return ((c - kSyllableFirst) / 28) % 21; }
int finalOf(char16_t c) { return (c - kSyllableFirst) % 28; }
char16_t compose(int initial, int medial, int final) {
  return static_cast<char16_t>(kSyllableFirst + (initial * 21 + medial) * 28 + final);
}

// Vowels a contracted syllable may stand for, by medial index:
// ㅏ → ㅏ; ㅐ → ㅏ, ㅐ; ㅓ → ㅓ, ㅡ; ㅔ → ㅔ; ㅕ → ㅣ, ㅕ; ㅘ → ㅗ; ㅙ → ㅚ; ㅝ → ㅜ.
struct Vowels {
  int count;
  int medial[2];
};
Vowels contractedVowels(int medial) {
  switch (medial) {
    case 0:
      return {1, {0, 0}};
    case 1:
      return {2, {0, 1}};
    case 4:
      return {2, {4, 18}};
    case 5:
      return {1, {5, 0}};
    case 6:
      return {2, {20, 6}};
    case 9:
      return {1, {8, 0}};
    case 10:
      return {1, {11, 0}};
    case 14:
      return {1, {13, 0}};
    default:
      return {0, {0, 0}};
  }
}

constexpr std::u16string_view kParticles[] = {
    u"에게서", u"한테서", u"으로서", u"으로써", u"에서는", u"에게", u"한테", u"께서", u"으로",
    u"이라",   u"처럼",   u"보다",   u"까지",   u"부터",   u"조차", u"마저", u"밖에", u"에서",
    u"이며",   u"이고",   u"이나",   u"은",     u"는",     u"이",   u"가",   u"을",   u"를",
    u"와",     u"과",     u"의",     u"도",     u"만",     u"에",   u"로",   u"께"};

constexpr std::u16string_view kEndings[] = {
    u"었습니다", u"았습니다", u"였습니다", u"겠습니다", u"습니다", u"었어요", u"았어요", u"였어요",
    u"으세요",   u"으셨어요", u"으면서",   u"으니까",   u"으려고", u"어요",   u"아요",   u"여요",
    u"세요",     u"네요",     u"는데요",   u"은데요",   u"거든요", u"잖아요", u"었어",   u"았어",
    u"였어",     u"었다",     u"았다",     u"였다",     u"는다",   u"으면",   u"으니",   u"어서",
    u"아서",     u"여서",     u"면서",     u"려고",     u"지만",   u"는데",   u"은데",   u"도록",
    u"거나",     u"든지",     u"구나",     u"군요",     u"잖아",   u"니까",   u"고",     u"지",
    u"며",       u"면",       u"게",       u"음",       u"기",     u"어",     u"아",     u"다"};

}  // namespace

std::vector<std::u16string> koDeinflect(std::u16string_view word) {
  std::vector<std::u16string> out;
  const std::u16string_view w = trimJs(word);
  if (w.empty() || !isSyllable(w.back())) return out;
  auto add = [&](std::u16string c) {
    if (!c.empty() && c != w && std::find(out.begin(), out.end(), c) == out.end()) {
      out.push_back(std::move(c));
    }
  };

  for (std::u16string_view p : kParticles) {
    if (w.size() > p.size() && endsWith(w, p)) add(std::u16string(dropLast(w, p.size())));
  }
  for (std::u16string_view e : kEndings) {
    if (w.size() > e.size() && endsWith(w, e)) add(std::u16string(dropLast(w, e.size())) + u"다");
  }

  // A past tense contracted into the stem: 갔다 from 가다, 했어요 from 하다.
  for (std::size_t i = w.size(); i-- > 0;) {
    if (isSyllable(w[i]) && finalOf(w[i]) == kFinalSsangSios) {
      const Vowels vowels = contractedVowels(medialOf(w[i]));
      for (int k = 0; k < vowels.count; ++k) {
        const int v = vowels.medial[k];
        std::u16string c(w.substr(0, i));
        c.push_back(compose(initialOf(w[i]), v, 0));
        c.push_back(u'다');
        add(std::move(c));
      }
      break;
    }
  }

  // A stem contracted with its ending: 와요 from 오다, 써 from 쓰다.
  std::u16string_view stem = w;
  if (endsWith(stem, u"요")) stem = dropLast(stem, 1);
  if (!stem.empty() && isSyllable(stem.back()) && finalOf(stem.back()) == 0) {
    const Vowels vowels = contractedVowels(medialOf(stem.back()));
    for (int k = 0; k < vowels.count; ++k) {
      const int v = vowels.medial[k];
      std::u16string c(dropLast(stem, 1));
      c.push_back(compose(initialOf(stem.back()), v, 0));
      c.push_back(u'다');
      add(std::move(c));
    }
  }

  // A present tense in ㄴ plus 다: 간다 from 가다.
  if (w.size() >= 2 && w.back() == u'다') {
    const char16_t before = w[w.size() - 2];
    if (isSyllable(before) && finalOf(before) == kFinalNieun) {
      std::u16string c(w);
      c[c.size() - 2] = compose(initialOf(before), medialOf(before), 0);
      add(std::move(c));
    }
  }
  return out;
}

LemmaRules lemmaRulesOf(std::string_view lang) {
  const std::string base = baseLang(lang);
  if (base == "en") return LemmaRules::kEnglish;
  if (base == "ko") return LemmaRules::kKorean;
  if (base == "zh" || base == "ja") return LemmaRules::kSurfaceOnly;
  if (isRomanceOrGermanic(base)) return LemmaRules::kPlural;
  return LemmaRules::kLowerCase;
}

std::size_t appendLemmaCandidates(std::u16string_view surface, LemmaRules rules, StringPool& out) {
  const std::size_t first = out.size();
  const std::u16string_view s = trimJs(surface);
  if (s.empty()) return 0;
  out.push(s);
  if (containsJsWhiteSpace(s)) return 1;  // a phrase is looked up as it is
  if (rules == LemmaRules::kSurfaceOnly) return 1;
  if (rules == LemmaRules::kKorean) {
    for (const auto& c : koDeinflect(s)) {
      if (!out.containsSince(first, c)) out.push(c);
    }
    return out.size() - first;
  }

  // The lower-cased form is built in the pool, where it stays at the same
  // offset (but maybe not at the same address) while candidates are appended.
  std::u16string& buf = out.buffer();
  const std::size_t lowerAt = buf.size();
  if (!isLowerAscii(s)) appendLowerFull(s, buf);
  const std::size_t lowerLen = buf.size() == lowerAt ? s.size() : buf.size() - lowerAt;
  bool lowerInPool = false;
  if (buf.size() == lowerAt || out.pending() == s) {
    out.discard();  // already lower case: the surface serves as the lower-cased form
  } else if (lowerLen < 2) {
    out.discard();  // too short to be a candidate, and no rule applies to it
    return out.size() - first;
  } else {
    out.commit();
    lowerInPool = true;
  }
  const std::u16string_view lower =
      lowerInPool ? std::u16string_view(buf).substr(lowerAt, lowerLen) : s;

  auto addPrefix = [&](std::size_t len, char16_t extra) {
    buf.reserve(buf.size() + len + 1);  // so that the append below cannot move its source
    const char16_t* from = lowerInPool ? buf.data() + lowerAt : s.data();
    buf.append(from, len);
    if (extra) buf.push_back(extra);
    const std::u16string_view c = out.pending();
    if (c.size() >= 2 && !out.containsSince(first, c)) {
      out.commit();
    } else {
      out.discard();
    }
  };
  if (rules == LemmaRules::kEnglish) {
    EnglishCandidates(lower).forEach([&](const Derived& d) { addPrefix(d.len, d.extra); });
  } else if (rules == LemmaRules::kPlural) {
    const std::size_t n = lower.size();
    const bool es = endsWith(lower, u"es") && n > 3;
    const bool plainS = endsWith(lower, u"s") && n > 2;
    if (es) addPrefix(n - 2, 0);
    if (plainS) addPrefix(n - 1, 0);
  }
  return out.size() - first;
}

std::vector<std::u16string> lemmaCandidates(std::u16string_view surface, std::string_view lang) {
  StringPool pool;
  const std::size_t n = appendLemmaCandidates(surface, lemmaRulesOf(lang), pool);
  std::vector<std::u16string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(pool[i]);
  return out;
}

}  // namespace mirel::lang
