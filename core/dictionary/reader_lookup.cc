/*
 * Turns the dictionary catalog into providers for a reader and answers its lookups. Each enabled
 * record is mapped by kind to the online provider or to a local StarDict or MDict one. Local
 * providers are wrapped by lazyProvider, so their files open once, on the first lookup, under a
 * mutex. Unless an exact match is asked for, a lookup expands the word into lemma candidates and
 * sends all queries to aggregateLookupMulti over the providers in catalog order, with KRDict
 * appended for Korean when configured.
 */
#include "core/dictionary/reader_lookup.h"

#include <exception>

#include "core/dictionary/mdict.h"
#include "core/dictionary/sanitize.h"
#include "core/dictionary/stardict.h"
#include "core/lang/lemma.h"
#include "core/lang/text.h"

namespace mirel::dict {
namespace {

using nlohmann::json;
using LookupFn = std::function<std::vector<DictionaryEntry>(const std::string&)>;

// Empty string when the hash is missing or not a string.
std::string hashOf(const json& files, const char* name) {
  auto it = files.find(name);
  return it != files.end() && it->is_string() ? it->get<std::string>() : std::string();
}

LookupFn openStarDictLookup(DictionaryStore& store, const json& files) {
  StarDictFiles f;
  f.ifo = store.readFile(hashOf(files, "ifo"));
  const std::string idxHash = hashOf(files, "idx");
  // idx and dict are opened as file sources rather than read whole. The idx hash also names the
  // key index file passed to openStarDict.
  f.idxSource = store.fileSource(idxHash);
  f.dict = store.fileSource(hashOf(files, "dict"));
  // syn is optional and is read only when it is listed and present in the store.
  if (auto syn = hashOf(files, "syn"); !syn.empty() && store.hasFile(syn)) {
    f.syn = store.readFile(syn);
  }
  std::shared_ptr<const StarDict> dict = openStarDict(std::move(f), {store.keyIndexFile(idxHash)});
  // The closure shares ownership of the opened dictionary, so the dictionary lives as long as the
  // lookup function.
  return [dict](const std::string& word) {
    std::optional<Attribution> attribution;
    if (!dict->attribution().empty()) attribution = Attribution{dict->attribution(), {}, {}};
    std::vector<DictionaryEntry> out;
    for (StarDictMatch& m : dict->lookup(word)) {
      DictionaryEntry e;
      e.word = std::move(m.word);
      // Type 'h' bodies are HTML and are sanitised; any other type is kept as plain text.
      if (m.type == 'h') {
        e.html = sanitizeMdxHtml(m.body);
      } else {
        e.text = std::move(m.body);
      }
      e.attribution = attribution;
      out.push_back(std::move(e));
    }
    return out;
  };
}

LookupFn openMDictLookup(DictionaryStore& store, const json& files) {
  std::optional<Bytes> mdd;
  // The mdd file is optional and is read only when it is listed and present in the store.
  if (auto h = hashOf(files, "mdd"); !h.empty() && store.hasFile(h)) mdd = store.readFile(h);
  std::shared_ptr<MDict> dict = openMDict(store.readFile(hashOf(files, "mdx")), std::move(mdd));
  return [dict](const std::string& word) {
    std::optional<Attribution> attribution;
    if (!dict->title().empty()) attribution = Attribution{dict->title(), {}, {}};
    std::vector<DictionaryEntry> out;
    for (MDictMatch& m : dict->lookup(word)) {
      DictionaryEntry e;
      e.word = std::move(m.word);
      // Images are inlined before sanitising, so the sanitiser sees the embedded data: URLs. The
      // resource callback is used only during this call.
      e.html = sanitizeMdxHtml(inlineMdxResources(
          m.text, [&](const std::string& path) { return dict->readResource(path); }));
      e.attribution = attribution;
      out.push_back(std::move(e));
    }
    return out;
  };
}

// Checking that the key exists first lets the record["..."] reads in providerFor touch only keys
// that are present.
bool hasLocalFiles(const json& record, const char* field, const char* required) {
  auto it = record.find(field);
  return it != record.end() && it->is_object() && it->contains(required);
}

}  // namespace

// Opening is deferred to the first lookup and happens at most once. A failure is kept and rethrown
// on every later lookup, so a broken dictionary is not reopened each time.
Provider lazyProvider(std::string id, std::function<LookupFn()> open) {
  struct State {
    std::mutex mutex;
    bool tried = false;
    LookupFn lookup;
    std::exception_ptr failure;
    std::function<LookupFn()> open;
  };
  auto state = std::make_shared<State>();
  state->open = std::move(open);
  // Copies of the provider share state, so they also share a single opening.
  return {std::move(id), [state](const std::string& word) {
            LookupFn fn;
            {
              std::lock_guard lock(state->mutex);
              if (!state->tried) {
                state->tried = true;
                try {
                  state->lookup = state->open();
                } catch (...) {
                  state->failure = std::current_exception();
                }
                // Releases the opener, and whatever it captured, once it has run.
                state->open = nullptr;
              }
              if (state->failure) std::rethrow_exception(state->failure);
              fn = state->lookup;
            }
            // The lookup runs outside the lock, so an opened dictionary can serve concurrent
            // lookups in parallel.
            return fn(word);
          }};
}

std::vector<ResultGroup> ReaderLookup::lookup(const std::string& word, bool exact) const {
  std::vector<std::string> queries;
  if (exact) {
    queries.push_back(word);
  } else {
    // An empty language is treated as English when lemma candidates are built.
    const std::string lang = lang_.empty() ? "en" : lang_;
    for (const std::u16string& c : lang::lemmaCandidates(lang::toUtf16(word), lang)) {
      queries.push_back(lang::toUtf8(c));
    }
  }
  return aggregateLookupMulti(queries, dictionaries_, options_);
}

std::optional<Provider> providerFor(const json& record, DictionaryStore& store,
                                    const std::string& lang, const ServiceGet& serviceGet) {
  const DictionaryMeta meta = metaFromRecord(record);
  if (meta.kind == "web" && meta.id == kFreeDictionaryId) {
    if (!serviceGet) return std::nullopt;
    return createFreeDictionaryProvider(lang, serviceGet);
  }
  if (meta.kind == "stardict" && hasLocalFiles(record, "files", "ifo") &&
      hasLocalFiles(record, "files", "idx") && hasLocalFiles(record, "files", "dict")) {
    // The files object is copied into the opener, so the record need not outlive it. store is
    // captured by reference and must outlive the provider.
    json files = record["files"];
    return lazyProvider(meta.id, [&store, files] { return openStarDictLookup(store, files); });
  }
  if (meta.kind == "mdict" && hasLocalFiles(record, "mdict", "mdx")) {
    json files = record["mdict"];
    return lazyProvider(meta.id, [&store, files] { return openMDictLookup(store, files); });
  }
  return std::nullopt;
}

std::shared_ptr<ReaderLookup> buildReaderLookup(const std::string& lang, DictionaryStore& store,
                                                const ReaderLookupOptions& options) {
  std::vector<std::pair<DictionaryMeta, Provider>> dictionaries;
  for (const json& record : store.loadCatalog()) {
    DictionaryMeta meta = metaFromRecord(record);
    if (!meta.enabled) continue;
    if (auto provider = providerFor(record, store, lang, options.serviceGet)) {
      dictionaries.emplace_back(std::move(meta), std::move(*provider));
    }
  }
  // KRDict goes after all catalog dictionaries, and only for Korean when both the option and a
  // fetcher are set.
  if (options.krdict && options.serviceGet && baseLang(lang) == "ko") {
    dictionaries.emplace_back(DictionaryMeta{"krdict", "web", "KRDict", true, 1, "ko"},
                              createKrdictProvider(options.krdictOptions, options.serviceGet));
  }
  return std::make_shared<ReaderLookup>(lang, std::move(dictionaries), options.aggregate);
}

}  // namespace mirel::dict
