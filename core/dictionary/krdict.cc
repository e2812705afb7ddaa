/*
 * Reads KRDict XML answers with a plain string scan instead of an XML parser, and wraps the relay
 * request in a Provider. elements finds the inner text of named elements, elementText unwraps
 * CDATA, drops tags, decodes character references and trims, and firstText applies it to the first
 * match. parseKrdictAnswer turns each item with at least one usable sense into an entry, all
 * carrying the same attribution. createKrdictProvider trims the word, builds the relay path, and
 * turns any thrown error or non-2xx status into an empty result.
 */
#include "core/dictionary/krdict.h"

#include <unicode/unistr.h>

#include <optional>

#include "core/lang/text.h"

namespace mirel::dict {
namespace {

// The inner text of each `name` element in `xml` (not nested in itself).
std::vector<std::string_view> elements(std::string_view xml, std::string_view name) {
  // Scanning resumes after each match's closing tag, so a nested element of the same name ends at
  // the first closing tag it finds.
  std::vector<std::string_view> out;
  // Appended rather than concatenated: g++ 12 at -O2 warns (-Wrestrict) on
  // a literal + std::string temporary here.
  std::string open = "<";
  open.append(name);
  std::string close = "</";
  close.append(name).append(">");
  for (std::size_t at = 0;;) {
    auto start = xml.find(open, at);
    if (start == std::string_view::npos) break;
    const std::size_t after = start + open.size();
    // The name must be followed by '>', ' ' or '/'; for example, searching for "sense" skips
    // "<sense_order>" because '_' follows.
    if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ' && xml[after] != '/')) {
      at = after;
      continue;
    }
    const auto tagEnd = xml.find('>', after);
    if (tagEnd == std::string_view::npos) break;
    // A self-closing element yields an empty view, which elementText turns into an empty string.
    if (xml[tagEnd - 1] == '/') {  // <name/>
      out.push_back({});
      at = tagEnd + 1;
      continue;
    }
    const auto end = xml.find(close, tagEnd + 1);
    // An unclosed element ends the scan, and the matches found before it are kept.
    if (end == std::string_view::npos) break;
    out.push_back(xml.substr(tagEnd + 1, end - tagEnd - 1));
    at = end + close.size();
  }
  return out;
}

std::string decodeReferences(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const auto semi = s.find(';', i);
    // An '&' with no ';' within 12 characters is kept as a literal character.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += s[i];
      continue;
    }
    const std::string_view ref = s.substr(i + 1, semi - i - 1);
    std::optional<std::string> text;
    if (ref == "amp") text = "&";
    if (ref == "lt") text = "<";
    if (ref == "gt") text = ">";
    if (ref == "quot") text = "\"";
    if (ref == "apos") text = "'";
    // Numeric references in decimal or hex are decoded only when every digit parses and the value
    // is a Unicode scalar: at most 0x10FFFF and outside the surrogates D800 to DFFF. For example
    // "&#x1F3EB;" becomes the four UTF-8 bytes of U+1F3EB.
    if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string digits(ref.substr(hex ? 2 : 1));
      char* end = nullptr;
      const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      if (!digits.empty() && end && *end == 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        std::string utf8;
        icu::UnicodeString(static_cast<UChar32>(cp)).toUTF8String(utf8);
        text = utf8;
      }
    }
    // An unknown name or bad number keeps the '&', and the rest of the reference is copied as
    // ordinary text.
    if (!text) {
      out += s[i];
      continue;
    }
    out += *text;
    // Jumps to the ';' so that the loop's increment moves past it.
    i = semi;
  }
  return out;
}

// CDATA unwrapped, tags removed, references decoded, trimmed.
std::string elementText(std::string_view inner) {
  std::string raw;
  for (std::size_t i = 0; i < inner.size();) {
    // CDATA content is copied as it is, without decoding; when "]]>" is missing, the rest of the
    // text is taken.
    if (inner.substr(i).starts_with("<![CDATA[")) {
      const auto end = inner.find("]]>", i + 9);
      const auto stop = end == std::string_view::npos ? inner.size() : end;
      raw += inner.substr(i + 9, stop - i - 9);
      i = end == std::string_view::npos ? inner.size() : end + 3;
    } else if (inner[i] == '<') {
      const auto end = inner.find('>', i);
      i = end == std::string_view::npos ? inner.size() : end + 1;
    } else {
      const auto next = inner.find('<', i);
      const auto stop = next == std::string_view::npos ? inner.size() : next;
      raw += decodeReferences(inner.substr(i, stop - i));
      i = stop;
    }
  }
  // Trimming works on UTF-16, so the text makes a round trip through UTF-8, UTF-16 and back.
  return lang::toUtf8(lang::trimJs(lang::toUtf16(raw)));
}

std::string firstText(std::string_view xml, std::string_view name) {
  auto found = elements(xml, name);
  return found.empty() ? std::string() : elementText(found.front());
}

}  // namespace

std::vector<DictionaryEntry> parseKrdictAnswer(std::string_view xml, const KrdictOptions& options) {
  std::vector<DictionaryEntry> out;
  // An error element anywhere in the answer discards the whole answer.
  if (!elements(xml, "error").empty()) return out;
  Attribution attribution{kKrdictAttribution, {}, {}};
  if (!options.siteUrl.empty()) attribution.url = options.siteUrl;
  if (!options.licenseUrl.empty()) attribution.licenseUrl = options.licenseUrl;
  for (std::string_view item : elements(xml, "item")) {
    std::vector<Sense> senses;
    for (std::string_view sense : elements(item, "sense")) {
      // The translated definition is preferred; a sense whose chosen text is empty after trimming,
      // like "  ", is skipped.
      std::string definition = firstText(sense, "trans_dfn");
      if (definition.empty()) definition = firstText(sense, "definition");
      if (definition.empty()) continue;
      Sense s{definition, {}};
      for (std::string_view ex : elements(sense, "example")) {
        if (std::string t = elementText(ex); !t.empty()) s.examples.push_back(std::move(t));
      }
      senses.push_back(std::move(s));
    }
    // Items without a usable sense give no entry, even when they have a word.
    if (senses.empty()) continue;
    DictionaryEntry entry;
    entry.word = firstText(item, "word");
    if (std::string pos = firstText(item, "pos"); !pos.empty()) entry.partOfSpeech = pos;
    if (std::string pron = firstText(item, "pronunciation"); !pron.empty()) entry.phonetic = pron;
    entry.senses = std::move(senses);
    entry.attribution = attribution;
    out.push_back(std::move(entry));
  }
  return out;
}

Provider createKrdictProvider(KrdictOptions options, ServiceGet get) {
  return {"krdict", [options, get = std::move(get)](const std::string& raw) {
            // Blank input returns before any request is made.
            const std::string word = lang::toUtf8(lang::trimJs(lang::toUtf16(raw)));
            if (word.empty()) return std::vector<DictionaryEntry>();
            ServiceAnswer answer;
            try {
              // The q parameter is encoded like the online dictionary's.
              std::string path = dictionaryRequestPath("", word);
              path = "/api/krdict?q=" + path.substr(path.find("&q=") + 3) +
                     "&trans_lang=" + options.transLang;
              answer = get(path);
            } catch (...) {
              return std::vector<DictionaryEntry>();
            }
            if (answer.status < 200 || answer.status > 299) return std::vector<DictionaryEntry>();
            return parseKrdictAnswer(answer.body, options);
          }};
}

}  // namespace mirel::dict
