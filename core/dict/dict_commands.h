// The "dictionary.*" core commands: the catalogue of dictionaries, importing
// StarDict and MDict files, and looking words up.
//
//   dictionary.kinds   {}                           -> DICTIONARY_KINDS
//   dictionary.list    {}                           -> catalogue records (seeded when empty)
//   dictionary.import  {files: [{name, size}]} + the files' bytes one after another
//                                                   -> the new record
//   dictionary.importFiles {paths}                  -> the new record (files on disk,
//                                                      copied in pieces: big dictionaries)
//   dictionary.enable  {id, enabled}                -> the record
//   dictionary.order   {ids}                        -> catalogue; each listed record's
//                                                      `order` becomes its position
//   dictionary.remove  {id}                         -> true, or false when unknown
//   dictionary.lookup  {word, lang?, exact?}        -> result groups
//
// Records travel without change except that file hashes are left as they are
// stored. Import failures carry the code "incomplete" or an MDict error code;
// removing the online dictionary is refused ("invalid_argument"). Look-ups
// reuse one reader look-up per language until the catalogue changes.
#pragma once

#include "core/command_registry.h"
#include "core/dict/online.h"
#include "core/storage/storage.h"

namespace mirel::dict {

struct DictionaryCommandsOptions {
  // How the online dictionary reaches the service; none leaves it out.
  ServiceGet serviceGet;
};

void registerDictionaryCommands(CommandRegistry& registry, Storage& storage,
                                DictionaryCommandsOptions options = {});

}  // namespace mirel::dict
