// Lemma candidates: the ordered forms under which a surface is looked up in
// dictionaries, frequency lists and exam levels. The first candidate is the
// trimmed surface itself; what follows depends on the base language:
//   ko                              Korean de-inflection (koDeinflect)
//   zh, ja                          nothing (the surface alone)
//   en                              lower case, then English suffix rules
//   es fr it pt de nl ca ro         lower case, then plural rules
//   any other                       lower case only
// "running" gives running, runne, run, runn; "cities" gives cities, city,
// citie, citi; Portuguese "Gatos" gives Gatos, gatos, gato; a phrase (text with
// white space inside) gives only itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::lang {

// Many short strings in one buffer, so that analysing a text allocates per
// text, not per candidate.
class StringPool {
 public:
  std::size_t size() const { return ends_.size(); }
  std::u16string_view operator[](std::size_t i) const {
    return std::u16string_view(chars_).substr(startOf(i), ends_[i] - startOf(i));
  }
  void push(std::u16string_view s) {
    chars_.append(s);
    commit();
  }
  // True when one of the entries [from, size()) equals `s`.
  bool containsSince(std::size_t from, std::u16string_view s) const;

  // Building an entry in place: append to buffer(), then commit() or discard().
  std::u16string& buffer() { return chars_; }
  std::u16string_view pending() const {
    return std::u16string_view(chars_).substr(startOf(size()));
  }
  void commit() { ends_.push_back(static_cast<std::uint32_t>(chars_.size())); }
  void discard() { chars_.resize(startOf(size())); }

 private:
  std::uint32_t startOf(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  std::u16string chars_;
  std::vector<std::uint32_t> ends_;
};

// Which rules a base language uses beyond the surface itself.
enum class LemmaRules { kLowerCase, kEnglish, kPlural, kKorean, kSurfaceOnly };
LemmaRules lemmaRulesOf(std::string_view lang);

// The lemma candidates of `surface` in language `lang` (any code; normalised).
std::vector<std::u16string> lemmaCandidates(std::u16string_view surface, std::string_view lang);

// As lemmaCandidates with the rules already chosen, appending to `out`;
// returns how many candidates were appended.
std::size_t appendLemmaCandidates(std::u16string_view surface, LemmaRules rules, StringPool& out);

// Korean dictionary-form candidates of a word ("학교에서" gives "학교" among
// them). Empty when the word's last character is not a precomposed Hangul
// syllable. Never contains the trimmed word itself.
std::vector<std::u16string> koDeinflect(std::u16string_view word);

}  // namespace mirel::lang
