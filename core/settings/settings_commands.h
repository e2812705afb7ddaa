// The "settings.*" core commands: the settings store's record (load,
// defaults, save, update, flags, this device; the store is core/storage's),
// and the pure operations on modules, profiles, the settings record,
// learning languages and the one-time moves.
//
// `now` (milliseconds) is optional wherever it appears; the current time
// when missing. Learning-language lists and entries are normalised first.
//
//   settings.constants                 {}  -> modules, profiles, orders, sets and options
//   settings.base                      {}  -> SETTINGS_BASE
//   settings.migrateSystemSettings     {value, now?}                     -> record
//   settings.resolveSystemSettings     {device?, cjk?, deviceValues?, fileValues?} -> record
//   settings.coerceSyncableSettings    {incoming, now?}                  -> partial record
//   settings.syncableSettings          {record}                          -> record
//   settings.resolveEnabledModules     {settings}                        -> [module]
//   settings.isModuleEnabled           {settings, module}                -> bool
//   settings.modulesForProfile         {profile}                         -> [module]
//   settings.matchProfile              {modules}                         -> profile
//   settings.applyWorkspaceProfile     {profile}                         -> module settings
//   settings.setModuleEnabled          {settings, module, on}            -> module settings
//   settings.normalizeLearningLanguages {value, now?}                    -> [entry]
//   settings.findLearningLanguage      {list, code}                      -> entry | null
//   settings.upsertLearningLanguage    {list, entry, now?}               -> [entry]
//   settings.removeLearningLanguage    {list, code}                      -> [entry]
//   settings.proficiencyLevels         {scheme}                          -> [level]
//   settings.schemeForLang             {code}                            -> scheme
//   settings.dailyGoalProgress         {done, goal?}                     -> progress | null
//   settings.resolveReadingStatsSettings {value}                         -> record
//   settings.resolveHomeSettings       {value}                           -> record
//   settings.planScatteredMove         {keys, flagSet, record, now?}     -> move
//   settings.planLegacyModulesMove     {keys, flagSet}                   -> move
//   settings.readingStatsJson          {sessions}                        -> text
//   settings.readingStatsCsv           {sessions}                        -> text
//
// A move is {run, changes, setFlag (text | null), removeKeys}; `keys` is an
// object of key -> text holding the older keys that are present.
#pragma once

#include "core/command_registry.h"
#include "core/settings/system_settings.h"
#include "core/storage/settings_store.h"

namespace mirel::settings {

// `store` must outlive the registry's use of the commands.
void registerSettingsCommands(CommandRegistry& registry, SystemSettingsStore& store,
                              SettingsSlots slots = defaultSettingsSlots());

}  // namespace mirel::settings
