// The "vocab.*" core commands: word states, the word layer's analysis and
// the look-up history. Keys contain U+0000 (record keys) and travel as JSON
// strings with their full length ("\u0000").
//
//   vocab.constants           {}                          -> {VOCAB_STATES, DEFAULT_VOCAB_STATE}
//   vocab.isVocabState        {value}                     -> bool
//   vocab.nextTapState        {state}                     -> state
//   vocab.toggleIgnored       {state}                     -> state
//   vocab.vocabRecordKey      {lang, key}                 -> string
//   vocab.knownStats          {entries: [{surface, state}]} or {states: [state]}
//                                                         -> {total, known, learning, unknown,
//                                                             percent}
//   vocab.stateCounts         {lang?} or {states: [state]}
//                                                         -> {new, learning, known, ignored}
//   vocab.analyzeRuns         {lang, runs: [text | {text, lang?}]}
//                                                         -> {lang, words: [{lang, key, state}],
//                                                             runs: [[start, end, word, ...]]}
//   vocab.stateOf             {text, lang}                -> state
//   vocab.setState            {text, lang, state}         -> {lang, changes: [{key, surface,
//                                                             state}]}
//   vocab.setKeyState         {lang, key, surface, state} -> {key, surface, state} | null
//   vocab.loadByLang          {lang}                      -> [record]
//   vocab.loadAll             {}                          -> [record]
//   vocab.put                 {record}                    -> null
//   vocab.putMany             {records}                   -> null
//   vocab.remove              {key}                       -> bool
//   vocab.lookupKey           {lang, word}                -> string
//   vocab.isCapturableLookupQuery {query}                 -> bool
//   vocab.passiveCapture      {}                          -> bool
//   vocab.recordLookup        {lang, headword, lemma?, sentence?, bookHash?, cfi?}
//                                                         -> record
//   vocab.captureLookup       (as recordLookup)           -> record | null (capture off)
//   vocab.allLookups          {}                          -> [record], newest first
//   vocab.removeLookup        {key}                       -> bool
//   vocab.clearLookups        {}                          -> null
//   vocab.resolveLookup       {key, state}                -> {change} (state "known" or
//                                                             "ignored"; the entry is removed)
//
// Offsets in analyzeRuns are UTF-16 code units into each run's text. Look-up
// languages are normalised, "und" when none. Word-state changes call the
// service's onChange ("mirel:vocab-changed").
#pragma once

#include <functional>
#include <memory>

#include "core/command_registry.h"
#include "core/storage/storage.h"
#include "core/vocab/vocab_service.h"

namespace mirel::vocab {

// The service over a data folder's storage: "mirel-vocab" through `storage`,
// "mirel-lookups" on its own connection that retries a failed open, and the
// passiveCapture field of the system settings.
std::shared_ptr<VocabService> makeVocabService(Storage& storage, std::function<void()> onChange);

void registerVocabCommands(CommandRegistry& registry, std::shared_ptr<VocabService> service);

// Both in one, for the Core constructor.
inline void registerVocabCommands(CommandRegistry& registry, Storage& storage,
                                  std::function<void()> onChange = {}) {
  registerVocabCommands(registry, makeVocabService(storage, std::move(onChange)));
}

}  // namespace mirel::vocab
