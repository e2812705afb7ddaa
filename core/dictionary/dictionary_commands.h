// The "dictionary.*" core commands: the catalogue of dictionaries, importing
// StarDict and MDict files, and looking words up.
//
//   dictionary.kinds   {}                           -> DICTIONARY_KINDS
//   dictionary.list    {}                           -> catalogue records (seeded when empty)
//   dictionary.import  {files: [{name, size}]} + the files' bytes one after another
//                                                   -> the new record
//   dictionary.importFiles {paths}                  -> the new record (files on disk,
//                                                      copied in pieces: big dictionaries)
//   dictionary.importProgress {importId}            -> {importId, phase, done, total} of a
//                                                      running import, or null
//
//   dictionary.enable  {id, enabled}                -> the record
//   dictionary.order   {ids}                        -> catalogue; each listed record's
//                                                      `order` becomes its position
//   dictionary.remove  {id}                         -> true, or false when unknown
//   dictionary.lookup  {word, lang?, exact?}        -> result groups
//
// Both imports take an optional `importId` chosen by the page; while such an
// import runs its progress ("copying", then "indexing" for StarDict) is kept
// under that id, and every visible step raises the event
// kDictionaryImportProgressEvent, after which the page asks for it.
//
// Records travel without change except that file hashes are left as they are
// stored. Import failures carry the code "incomplete" or an MDict error code;
// removing the online dictionary is refused ("invalid_argument"). Look-ups
// reuse one reader look-up per language until the catalogue changes.
#pragma once

#include <functional>

#include "core/command_registry.h"
#include "core/dictionary/online.h"
#include "core/storage/storage.h"

namespace mirel::dict {

inline constexpr const char* kDictionaryImportProgressEvent = "mirel:dictionary-import-progress";

struct DictionaryCommandsOptions {
  // How the online dictionary reaches the service; none leaves it out.
  ServiceGet serviceGet;
  // Raises kDictionaryImportProgressEvent; none: progress is only kept.
  std::function<void()> onImportProgress;
};

void registerDictionaryCommands(CommandRegistry& registry, Storage& storage,
                                DictionaryCommandsOptions options = {});

}  // namespace mirel::dict
