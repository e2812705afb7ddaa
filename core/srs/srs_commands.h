// The "srs.*" core commands.
//
// The schedulers, as the review screen, the card sync and mirel-cli call
// them. Records travel as the JSON objects of the card database; times are
// epoch milliseconds; ratings are 1 (Again) to 4 (Easy).
// `params` is any subset of {w, requestRetention, maximumInterval};
// `options` is {engine: "sm2"} or {engine: "fsrs", fsrsParams}.
//
//   srs.createCard            {now}                           -> scheduling fields
//   srs.retrievability        {card, now}                     -> number
//   srs.schedule              {card, rating, now, params?}    -> {card: scheduling fields, log}
//   srs.previewIntervals      {card, now, params?}            -> {"1": days, …, "4": days}
//   srs.scheduleSm2           {sm2?, rating, now}             -> {sm2, state, due, scheduledDays}
//   srs.previewSm2Intervals   {sm2?, now}                     -> {"1": days, …, "4": days}
//   srs.applyReview           {card, rating, now, options?}   -> {card, log}
//   srs.replayCardScheduling  {card, logs, options?}          -> card
//   srs.normalizeScheduling   {value}                         -> settings
//   srs.schedulingParams      {settings}                      -> params
//   srs.reviewOptions         {settings}                      -> options
//   srs.queueLimits           {settings}                      -> {newPerDay, maxReviews}
//   srs.localDayNumber        {time, tzOffsetMinutes}         -> integer
//   srs.nextDayStart          {now}                           -> time
//   srs.constants             {}                              -> the defaults and options
//
// applyReview keeps every field of the given card that it does not schedule;
// replayCardScheduling returns the card as given when there are no logs.
// `settings` is normalised first, so any stored value will do.
//
// The commands over the card database: saving words, the review session,
// card audio and the card settings. Cards, notes and logs travel as
// their database records; `now` (epoch ms) is optional and defaults to the
// clock, so tests and mirel-cli can fix it.
//
//   srs.mineDedupKey    {lang, word}                        -> text
//   srs.mineWord        {lang, headword, lemma?, reading?, definition?, sentence?,
//                        bookHash?, cfi?, now?}             -> {created, appended, noteId}
//   srs.mineStatus      {lang, headword, lemma?, sentence?} -> "save" | "addSentence" | "saved"
//   srs.overview        {now?}  -> {total, counts: {total, suspended, newCount, due},
//                                   suspendedAll, mastery: {new, learning, …}, cardTypes,
//                                   scheduling, langs}
//                       counts and mastery cover the enabled card types only;
//                       suspendedAll counts suspended cards of every type
//   srs.startReview     {now?, lang?}  -> {items: [item]} over the enabled card types,
//                       with the session limits of the scheduling settings
//   srs.reviewItem      {cardId, now?} -> item | null
//   srs.grade           {cardId, rating, now?} -> {card, log, leech, requeue, item}
//                       item: the graded card's next showing (for a re-queued Again)
//   srs.bury            {cardId, now?} -> card     until the next UTC midnight
//   srs.suspend         {cardId}       -> card
//   srs.unsuspendAll    {}             -> number of cards unsuspended
//   srs.cardTypes       {}             -> enabled types
//   srs.saveCardTypes   {types}        -> the stored, normalised list
//   srs.scheduling      {}             -> scheduling settings
//   srs.saveScheduling  {settings}     -> the stored, normalised settings
//   srs.putAudio        {noteId, kind, voice, type} + bytes -> null
//   srs.getAudio        {noteId, kind} -> the bytes, or null when none is stored
//
// An item is {card, note, context, index, total, cloze, previews}: the
// example sentence for this showing (selectReviewContext, falling back to the
// primary sentence), the cloze front text with the headword blanked (cloze
// cards; null when the sentence lacks the word), and the interval in days
// each rating would give, Again first, under the engine in use.
#pragma once

#include "core/command_registry.h"
#include "core/storage/storage.h"

namespace mirel::srs {

// `storage` must outlive the registry's use of the commands.
void registerSrsCommands(CommandRegistry& registry, Storage& storage);

}  // namespace mirel::srs
