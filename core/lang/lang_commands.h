// The "lang.*" core commands: every language function of this folder, callable
// by the interface, the loopback mode and mirel-cli.
//
// Texts travel as JSON strings (UTF-8; malformed bytes become U+FFFD, one per
// encoded lone surrogate so offsets hold) and every offset in a result is a
// UTF-16 code unit offset into the given text, as the interface's strings
// count them. A missing `lang` is the unknown language "".
//
//   lang.normalizeLangCode  {code}                      -> string
//   lang.segmentWords       {text, lang}                -> [{start, end, surface}]
//   lang.segmentSentences   {text, lang}                -> [{start, end, text}]
//   lang.analyzeText        {text, lang, keys?}         -> {lang, tokens: [{start, end, surface,
//                                                          candidates, (key, countable)}]}
//   lang.analyzeBatch       {texts: [string], lang, keys?}
//                                                       -> {lang, results: [{tokens}]}
//   lang.lemmaCandidates    {surface, lang}             -> [string]
//   lang.koDeinflect        {word}                      -> [string]
//   lang.detectScript       {text}                      -> {script, lang?, dir}
//   lang.dirOf              {script}                    -> "ltr" | "rtl"
//   lang.isRtlLang          {code}                      -> bool
//   lang.vocabKey           {surface, lang}             -> string
//   lang.isCountableSurface {surface}                   -> bool
//   lang.searchSection      {text, query, lang, matchCase?, wholeWords?}
//                                                       -> [{start, end, before, match, after}]
//   lang.constants          {}                          -> {LANGUAGE_ENGINE_VERSION, SAMPLE_LIMIT,
//                                                          COMMON_LEARNING_LANGS, AUTO_LANG}
//
// With `keys: true` each analysed token also carries its vocabKey and whether
// it is countable, so that painting a section takes one call.
//
// A call takes at most kMaxCallTextUnits UTF-16 units of text in each
// argument (all of `texts` together); a longer one is refused with
// Error(kInvalidArgument) and is split by its caller. Real calls carry a text
// node or a section's text, far below it; the answer costs hundreds of bytes
// per word, so one unbounded call could take gigabytes.
#pragma once

#include <cstddef>

#include "core/command_registry.h"

namespace mirel::lang {

inline constexpr std::size_t kMaxCallTextUnits = std::size_t{1} << 18;

void registerLangCommands(CommandRegistry& registry);

}  // namespace mirel::lang
