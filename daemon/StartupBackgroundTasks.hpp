// The repairs the daemon makes to its stored rules and profiles at every
// start, off the start path so that the listeners never wait for them.
// Synchronous: the start-up posts runStartupBackgroundTasks and
// auditStoredPacksAtStartup to its worker pool as two independent tasks and
// waits for neither.
//
// Each job reads first, then writes one row per call, and reports through
// the "daemon" log; a failure ends the job quietly (never the next job) and
// the job runs again at the next start. Rules a job changes reach the
// extension with the next rule push, not from here.
#pragma once

#include <functional>

#include "daemon/Repositories.hpp"
#include "foundation/coding/Date.hpp"

namespace pellmark {

// The three repairs below, strictly one after the other: the reconciliation
// sees the profiles the backfill made, the refresh reads both.
void runStartupBackgroundTasks(const Repositories& repositories, const BundleOpener& bundles,
                               const std::function<Date()>& clock = Date::now);

// Gives the bundle of every path-tier rule a profile, once per bundle; the
// global rule ("*") needs none.
void backfillProfiles(const PathRuleRepository& pathRules, const ApplicationProfileRepository& profiles);

// Makes the identity of every rule that is bound to a profile and not of
// the path tier equal to its profile's, stamped with `clock`. Stops at the
// first failure; rules already stored stay changed.
void reconcileRuleIdentities(const PathRuleRepository& pathRules, const ApplicationProfileRepository& profiles,
                             const std::function<Date()>& clock = Date::now);

// Names every profile with a bundle from the bundle on disk (through
// `bundles`), stamped with `clock`. Stops at the first failure.
void refreshProfileDisplayNames(const ApplicationProfileRepository& profiles, const BundleOpener& bundles,
                                const std::function<Date()>& clock = Date::now);

// Logs stored protection packs the catalogue no longer knows or that fail
// to compile (EffectivePolicyBuilder::auditStoredPacks).
void auditStoredPacksAtStartup(const Repositories& repositories);

} // namespace pellmark
