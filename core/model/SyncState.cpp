/*
 * Answers questions about the current sync case: whether rule evaluation should fail open, whether
 * a completed sync brought any rules, and a status text for each case.
 */
#include "core/model/SyncState.hpp"

namespace pellmark {

namespace {

// Combines the lambdas into one visitor with a call operator per case, so std::visit picks the
// lambda by the held type.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Not every compiler deduces an aggregate's template arguments by itself yet.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

bool SyncState::shouldFailOpen() const {
    return std::holds_alternative<Failed>(value_) || std::holds_alternative<AwaitingSync>(value_);
}

bool SyncState::hasRules() const {
    const auto* synced = std::get_if<Synced>(&value_);
    // Only Synced with a positive count says yes; a Synced state of zero rules and every other
    // case say no.
    return synced && synced->ruleCount > 0;
}

std::string SyncState::statusDescription() const {
    // Every lambda returns std::string so their results agree for std::visit; the last wraps its
    // literal for that reason. Syncing{3, 10}, for example, reads "syncing (3/10 chunks)".
    return std::visit(
        Overloaded{
            [](const Syncing& s) {
                return "syncing (" + std::to_string(s.receivedChunks) + "/" + std::to_string(s.totalChunks) +
                       " chunks)";
            },
            [](const Synced& s) { return "synced (" + std::to_string(s.ruleCount) + " rules)"; },
            [](const Failed& s) { return "failed: " + s.reason; },
            [](const AwaitingSync&) { return std::string("awaiting initial sync"); },
        },
        value_);
}

} // namespace pellmark
