// The "srs.*" core commands: the schedulers as the review screen, the card
// sync and mirel-cli call them. Records travel as the JSON objects of the card
// database; times are epoch milliseconds; ratings are 1 (Again) to 4 (Easy).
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
#pragma once

#include "core/command_registry.h"

namespace mirel::srs {

void registerSrsCommands(CommandRegistry& registry);

}  // namespace mirel::srs
