/*
 * Answers dictionary queries in one of two ways: by relaying them to a configured HTTP upstream
 * and keeping only a fixed set of JSON fields, or by looking words up in local WordNet files.
 * WordNet::open loads the index and data files of four parts of speech into memory, with optional
 * exception lists and fixed suffix rules. lookup turns a word into candidate base forms,
 * binary-searches each part's sorted index lines for their synset offsets, and parses the glosses
 * found at those byte offsets in the data file. The handler opens WordNet lazily, once across all
 * copies of the handler, and wraps the groups in JSON with a fixed source block.
 */
#include "service/dictionary.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/base/ascii.h"
#include "core/base/text_codec.h"
#include "core/json_text.h"
#include "service/responses.h"
#include "service/service.h"

namespace mirel::service {

using nlohmann::json;

struct WordNet::Part {
  std::string name;                // "noun", …
  std::string index;               // whole index file
  // Byte offsets into index of each line not starting with a space; loadPart keeps them ordered by
  // lemma so that synsetsOf can binary-search them.
  std::vector<std::size_t> lines;  // starts of the entry lines, sorted by lemma
  // The whole data file; a synset offset from the index is a byte offset into this string.
  std::string data;
  std::multimap<std::string, std::string> exceptions;      // inflected form → base form
  // Tried in order against a word's ending. Several rules may share a suffix, as "es" does for
  // verbs, giving several candidates.
  std::vector<std::pair<std::string, std::string>> rules;  // suffix → replacement
};

namespace {

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string out(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(out.data(), static_cast<std::streamsize>(out.size()))) return std::nullopt;
  return out;
}

// The lemma is the text from start up to the next space, or to the end of text when no space
// follows.
std::string_view lemmaOf(std::string_view text, std::size_t start) {
  const auto space = text.find(' ', start);
  return text.substr(start,
                     space == std::string_view::npos ? std::string_view::npos : space - start);
}

std::string lowerUnderscored(std::string_view word) {
  std::string out;
  for (char c : word) {
    if (c == ' ') {
      out += '_';
    } else {
      out += asciiLower(c);
    }
  }
  return out;
}

std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  for (std::string token; in >> token;) out.push_back(token);
  return out;
}

// The synset offsets of a lemma in one index file.
std::vector<std::uint64_t> synsetsOf(const WordNet::Part& part, const std::string& lemma) {
  // The comparison uses the same byte-wise lemma order that loadPart sorts by; that shared order
  // is what makes lower_bound correct.
  auto it = std::lower_bound(
      part.lines.begin(), part.lines.end(), lemma,
      [&](std::size_t start, const std::string& key) { return lemmaOf(part.index, start) < key; });
  if (it == part.lines.end() || lemmaOf(part.index, *it) != lemma) return {};
  const auto end = part.index.find('\n', *it);
  const auto fields = split(std::string_view(part.index).substr(*it, end - *it));
  // lemma pos synset_cnt p_cnt [ptr_symbol…] sense_cnt tagsense_cnt offsets…
  if (fields.size() < 4) return {};
  const std::size_t synsetCount = std::strtoul(fields[2].c_str(), nullptr, 10);
  const std::size_t pointerCount = std::strtoul(fields[3].c_str(), nullptr, 10);
  // Skips the four leading fields, the pointerCount pointer symbols, and the sense_cnt and
  // tagsense_cnt fields. For "x n 2 1 @ 2 0 100 200", synsetCount is 2 and first is 4+1+2=7, so
  // the offsets read are 100 and 200.
  const std::size_t first = 4 + pointerCount + 2;
  std::vector<std::uint64_t> out;
  for (std::size_t i = first; i < fields.size() && out.size() < synsetCount; ++i) {
    out.push_back(std::strtoull(fields[i].c_str(), nullptr, 10));
  }
  return out;
}

WordNet::Sense senseAt(const WordNet::Part& part, std::uint64_t offset) {
  WordNet::Sense sense;
  // An offset past the data yields a sense with an empty definition, which lookup drops.
  if (offset >= part.data.size()) return sense;
  const auto end = part.data.find('\n', offset);
  const std::string_view line = std::string_view(part.data).substr(offset, end - offset);
  const auto bar = line.find(" | ");
  if (bar == std::string_view::npos) return sense;
  std::string_view gloss = line.substr(bar + 3);
  while (!gloss.empty() && (gloss.back() == ' ' || gloss.back() == '\r')) gloss.remove_suffix(1);
  // "definition; more definition; \"example\"; \"example\""
  std::vector<std::string> definitions;
  std::size_t at = 0;
  // Splits the gloss on "; ". Quoted pieces become examples, with the text between the first and
  // last quote kept, or the rest of the piece when the only quote is the opening one. Other
  // non-empty pieces are joined back into the definition. So `a dog; a pet; "my dog"` gives the
  // definition "a dog; a pet" and the example "my dog".
  while (at <= gloss.size()) {
    auto next = gloss.find("; ", at);
    std::string_view piece =
        gloss.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (piece.size() >= 2 && piece.front() == '"') {
      const auto close = piece.rfind('"');
      sense.examples.emplace_back(piece.substr(1, close > 0 ? close - 1 : std::string_view::npos));
    } else if (!piece.empty()) {
      definitions.emplace_back(piece);
    }
    if (next == std::string_view::npos) break;
    at = next + 2;
  }
  for (const std::string& d : definitions) {
    sense.definition += (sense.definition.empty() ? "" : "; ") + d;
  }
  return sense;
}

std::unique_ptr<WordNet::Part> loadPart(const std::filesystem::path& dir, const char* file,
                                        const char* name) {
  auto index = readFile(dir / (std::string("index.") + file));
  auto data = readFile(dir / (std::string("data.") + file));
  // A part needs both its index and its data file; without either, the whole part fails to load.
  if (!index || !data) return nullptr;
  auto part = std::make_unique<WordNet::Part>();
  part->name = name;
  part->index = std::move(*index);
  part->data = std::move(*data);
  for (std::size_t at = 0; at < part->index.size();) {
    const auto end = part->index.find('\n', at);
    if (part->index[at] != ' ') part->lines.push_back(at);  // licence lines start with spaces
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // WordNet's index files are sorted already; others are sorted here.
  auto byLemma = [&](std::size_t a, std::size_t b) {
    return lemmaOf(part->index, a) < lemmaOf(part->index, b);
  };
  // The sort runs only when needed, and stable_sort keeps lines with equal lemmas in file order.
  if (!std::is_sorted(part->lines.begin(), part->lines.end(), byLemma)) {
    std::stable_sort(part->lines.begin(), part->lines.end(), byLemma);
  }
  // Each exception line holds an inflected form followed by one or more base forms, and every base
  // form becomes its own entry under that form. A missing exception file just leaves the map
  // empty.
  if (auto exc = readFile(dir / (std::string(file) + ".exc"))) {
    std::istringstream in(*exc);
    for (std::string line; std::getline(in, line);) {
      auto fields = split(line);
      for (std::size_t i = 1; i < fields.size(); ++i)
        part->exceptions.emplace(fields[0], fields[i]);
    }
  }
  // Only nouns, verbs and adjectives get suffix rules; adverbs are matched only as written or
  // through their exceptions.
  const std::string pos = name;
  if (pos == "noun") {
    part->rules = {{"s", ""},      {"ses", "s"},   {"xes", "x"},   {"zes", "z"},
                   {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}};
  } else if (pos == "verb") {
    part->rules = {{"s", ""},   {"ies", "y"}, {"es", "e"},  {"es", ""},
                   {"ed", "e"}, {"ed", ""},   {"ing", "e"}, {"ing", ""}};
  } else if (pos == "adjective") {
    part->rules = {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};
  }
  return part;
}

json answerFor(const std::string& word, const std::vector<WordNet::Group>& groups) {
  json entries = json::array();
  std::string headword = word;
  for (const WordNet::Group& g : groups) {
    json senses = json::array();
    for (const WordNet::Sense& s : g.senses) {
      json sense = {{"definition", s.definition}};
      if (!s.examples.empty()) sense["examples"] = s.examples;
      senses.push_back(std::move(sense));
    }
    entries.push_back({{"partOfSpeech", g.partOfSpeech}, {"senses", std::move(senses)}});
  }
  // The headword is the lemma actually found in the first group, with spaces restored, and falls
  // back to the queried word when nothing was found.
  if (!groups.empty()) headword = groups.front().lemma;
  return {{"word", headword},
          {"source",
           {{"name", kWordNetSourceName},
            {"url", kWordNetUrl},
            {"license", {{"name", kWordNetLicenseName}, {"url", kWordNetLicenseUrl}}}}},
          {"entries", std::move(entries)}};
}

// The string value of key in an object, or nothing when j is not an object or the value is missing
// or not a string.
std::optional<std::string> text(const json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only the fields the interface reads, each of the type it expects.
json reduceAnswer(const json& in, const std::string& word) {
  json out = {{"word", text(in, "word").value_or(word)}, {"entries", json::array()}};
  if (auto source = in.find("source"); source != in.end() && source->is_object()) {
    json s = json::object();
    for (const char* key : {"name", "url"}) {
      if (auto v = text(*source, key)) s[key] = *v;
    }
    if (auto license = source->find("license"); license != source->end() && license->is_object()) {
      json l = json::object();
      for (const char* key : {"name", "url"}) {
        if (auto v = text(*license, key)) l[key] = *v;
      }
      s["license"] = l;
    }
    out["source"] = s;
  }
  auto entries = in.find("entries");
  if (entries == in.end() || !entries->is_array()) return out;
  for (const json& e : *entries) {
    if (!e.is_object()) continue;
    json entry = json::object();
    if (auto pos = text(e, "partOfSpeech")) entry["partOfSpeech"] = *pos;
    if (auto prons = e.find("pronunciations"); prons != e.end() && prons->is_array()) {
      json list = json::array();
      for (const json& p : *prons) {
        if (auto t = text(p, "text"))
          list.push_back({{"type", text(p, "type").value_or("")}, {"text", *t}});
      }
      entry["pronunciations"] = list;
    }
    json senses = json::array();
    if (auto raw = e.find("senses"); raw != e.end() && raw->is_array()) {
      for (const json& s : *raw) {
        auto definition = text(s, "definition");
        if (!definition) continue;
        json sense = {{"definition", *definition}};
        if (auto ex = s.find("examples"); ex != s.end() && ex->is_array()) {
          json examples = json::array();
          for (const json& x : *ex) {
            if (x.is_string()) examples.push_back(x);
          }
          sense["examples"] = examples;
        }
        senses.push_back(std::move(sense));
      }
    }
    entry["senses"] = senses;
    out["entries"].push_back(std::move(entry));
  }
  return out;
}

std::string urlEncode(std::string_view s) { return percentEncode(s); }

HttpResponse relay(const RequestContext& ctx, const std::string& upstream, const std::string& lang,
                   const std::string& word) {
  FetchRequest request;
  // An upstream URL that already has a query string gets the parameters after '&' instead of '?'.
  // Both values are percent-encoded.
  request.url = upstream + (upstream.find('?') == std::string::npos ? "?" : "&") +
                "lang=" + urlEncode(lang) + "&q=" + urlEncode(word);
  request.headers = {{"Accept", "application/json"}};
  FetchOptions options = fetchOptionsFor(ctx.options);
  options.maxResponseBytes = 4 * 1024 * 1024;
  const FetchResult result = safeFetch(request, options);
  // An upstream 404 is passed on as a 404 carrying the word and empty entries, so the client sees
  // the same shape as a miss in the local WordNet.
  if (result.status == 404) return jsonResponse(404, {{"word", word}, {"entries", json::array()}});
  if (result.status < 200 || result.status > 299) {
    return badGateway("The dictionary upstream answered " + std::to_string(result.status));
  }
  const json body = parseJsonLimited(result.body);
  // Anything other than a JSON object, arrays included, is refused before reduceAnswer reads it as
  // one.
  if (!body.is_object()) return badGateway("The dictionary upstream sent no JSON object");
  return jsonResponse(200, reduceAnswer(body, word));
}

}  // namespace

WordNet::~WordNet() = default;

std::unique_ptr<WordNet> WordNet::open(const std::filesystem::path& dir) {
  std::unique_ptr<WordNet> wn(new WordNet());
  // All four parts are required: a missing file for any of them makes open return null instead of
  // a partial dictionary.
  for (auto [file, name] : {std::pair{"noun", "noun"}, std::pair{"verb", "verb"},
                            std::pair{"adj", "adjective"}, std::pair{"adv", "adverb"}}) {
    auto part = loadPart(dir, file, name);
    if (!part) return nullptr;
    wn->parts_.push_back(std::move(part));
  }
  return wn;
}

std::vector<WordNet::Group> WordNet::lookup(std::string_view word) const {
  // Normalizes the query to WordNet's key form: ASCII letters lowercased, spaces turned into
  // underscores, and leading and trailing underscores removed. So " Ice Cream " becomes
  // "ice_cream".
  std::string key = lowerUnderscored(word);
  while (!key.empty() && key.back() == '_') key.pop_back();
  key.erase(0, key.find_first_not_of('_'));
  std::vector<Group> out;
  if (key.empty()) return out;
  for (const auto& part : parts_) {
    // Candidates are the word itself, then its exception base forms, then the results of the
    // suffix rules. For nouns, "churches" yields "churches", "churche" and "church". The size
    // check stops a suffix from consuming the whole word.
    std::vector<std::string> candidates = {key};
    auto [b, e] = part->exceptions.equal_range(key);
    for (auto it = b; it != e; ++it) candidates.push_back(it->second);
    for (const auto& [suffix, replacement] : part->rules) {
      if (key.size() > suffix.size() && key.ends_with(suffix)) {
        candidates.push_back(key.substr(0, key.size() - suffix.size()) + replacement);
      }
    }
    for (const std::string& c : candidates) {
      const auto offsets = synsetsOf(*part, c);
      if (offsets.empty()) continue;
      Group g{part->name, c, {}};
      std::replace(g.lemma.begin(), g.lemma.end(), '_', ' ');
      for (std::uint64_t offset : offsets) {
        Sense s = senseAt(*part, offset);
        if (!s.definition.empty()) g.senses.push_back(std::move(s));
      }
      if (!g.senses.empty()) {
        out.push_back(std::move(g));
        // The first candidate with at least one sense ends the search in this part, so each part
        // of speech contributes at most one group, in the order noun, verb, adjective, adverb.
        break;
      }
    }
  }
  return out;
}

DictionaryServiceConfig dictionaryConfigFromEnvironment() {
  DictionaryServiceConfig config;
  // An upstream variable set to an empty string leaves upstream empty, which selects local
  // WordNet. An unset or empty WordNet directory falls back to /usr/share/wordnet.
  if (const char* upstream = std::getenv("MIREL_DICTIONARY_UPSTREAM")) config.upstream = upstream;
  const char* wordnet = std::getenv("MIREL_WORDNET_DIR");
  config.wordnetDir = wordnet && *wordnet ? wordnet : "/usr/share/wordnet";
  return config;
}

RouteHandler dictionaryHandler(DictionaryServiceConfig config) {
  struct State {
    DictionaryServiceConfig config;
    std::once_flag once;
    std::unique_ptr<WordNet> wordnet;
  };
  // The state is shared through a shared_ptr, so every copy of the handler uses one config and one
  // lazily opened WordNet.
  auto state = std::make_shared<State>();
  state->config = std::move(config);
  return [state](const RequestContext& ctx) {
    const std::string word = queryParameter(ctx.query, "q").value_or("");
    const std::string lang = queryParameter(ctx.query, "lang").value_or("en");
    // A q that is missing, empty or only whitespace is a bad request.
    if (word.find_first_not_of(" \t\r\n") == std::string::npos) {
      return badRequest("The query parameter q is required");
    }
    const std::string& upstream = state->config.upstream;
    if (!upstream.empty()) {
      // An upstream without an http or https scheme answers as not configured rather than being
      // fetched.
      if (!upstream.starts_with("https://") && !upstream.starts_with("http://")) {
        return notConfigured("The dictionary");
      }
      return relay(ctx, upstream, lang, word);
    }
    if (lang != "en" || state->config.wordnetDir.empty()) return notConfigured("The dictionary");
    // Runs WordNet::open only once even when requests arrive on several threads; a null result
    // stays for the life of the handler, and every later request answers as not configured.
    std::call_once(state->once, [&] { state->wordnet = WordNet::open(state->config.wordnetDir); });
    if (!state->wordnet) return notConfigured("The dictionary");
    const auto groups = state->wordnet->lookup(word);
    json answer = answerFor(word, groups);
    // A word with no groups still gets a full body, carrying the word, the source and empty
    // entries, but with status 404.
    return jsonResponse(groups.empty() ? 404 : 200, answer);
  };
}

}  // namespace mirel::service
