#include "ui/binding/TableBindingController.hpp"

#include <limits>

namespace pellmark {
namespace {

using Event = TableBindingEvent::Kind;
using Command = TableBindingCommand;
using State = TableBindingState;

// The queue counts updates a user may hold back for hours; at the edge of
// the range it stays at the edge rather than wrapping into a nonsense
// (negative) badge.
std::int64_t saturatingAdd(std::int64_t queued, std::int64_t count) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    if (count > 0 && queued > max - count) return max;
    if (count < 0 && queued < min - count) return min;
    return queued + count;
}

// Fresh data or a diff shown at once: a non-empty diff is applied, anything
// else brings the data up to date (and data is redrawn).
std::vector<Command> liveUpdate(const TableBindingEvent& event) {
    if (event.kind == Event::dataReceived) return {Command::of(Command::Kind::syncData), Command::of(Command::Kind::reloadVisual)};
    if (event.diff.isEmpty()) return {Command::of(Command::Kind::syncData)};
    return {Command::applyDiff(event.diff)};
}

std::vector<Command> preceded(Command::Kind first, std::vector<Command> rest) {
    rest.insert(rest.begin(), Command::of(first));
    return rest;
}

TableBindingTransition fromNormal(const TableBindingEvent& event) {
    switch (event.kind) {
    case Event::dataReceived:
    case Event::diffReceived: return {State::normal(), liveUpdate(event)};
    case Event::errorOccurred: return {State::error(event.message), {Command::showError(event.message)}};
    case Event::startLoading: return {State::loading(), {Command::of(Command::Kind::showSpinner)}};
    case Event::interactionBegan: return {State::pausedForInteraction(0), {}};
    case Event::userPaused: return {State::pausedByUser(0), {}};
    default: return {State::normal(), {}};
    }
}

TableBindingTransition fromLoading(const TableBindingEvent& event) {
    switch (event.kind) {
    case Event::dataReceived:
    case Event::diffReceived: return {State::normal(), preceded(Command::Kind::hideSpinner, liveUpdate(event))};
    case Event::errorOccurred:
        return {State::error(event.message), {Command::of(Command::Kind::hideSpinner), Command::showError(event.message)}};
    // A pause pressed while loading is lost: the spinner owns the table.
    default: return {State::loading(), {}};
    }
}

TableBindingTransition fromError(const State& state, const TableBindingEvent& event) {
    switch (event.kind) {
    case Event::dataReceived:
    case Event::diffReceived: return {State::normal(), preceded(Command::Kind::hideError, liveUpdate(event))};
    case Event::startLoading:
        return {State::loading(), {Command::of(Command::Kind::hideError), Command::of(Command::Kind::showSpinner)}};
    case Event::errorDismissed: return {State::normal(), {Command::of(Command::Kind::hideError)}};
    // The first message stays until the error is left.
    default: return {state, {}};
    }
}

TableBindingTransition fromPaused(const State& state, const TableBindingEvent& event) {
    const bool byUser = state.kind == State::Kind::pausedByUser;
    switch (event.kind) {
    case Event::dataReceived:
    case Event::diffReceived: {
        // Held back: the rows of a diff are dropped, the data kept current,
        // and only the number of updates shown.
        State next = state;
        next.queuedCount = saturatingAdd(state.queuedCount, event.count);
        return {next, {Command::of(Command::Kind::syncData), Command::updateQueueBadge(next.queuedCount)}};
    }
    case Event::interactionEnded:
        if (byUser) return {state, {}};
        return {State::normal(), {Command::of(Command::Kind::reloadVisual), Command::updateQueueBadge(0)}};
    case Event::userResumed:
        if (!byUser) return {state, {}};
        return {State::normal(), {Command::of(Command::Kind::reloadVisual), Command::updateQueueBadge(0)}};
    case Event::userPaused: return {State::pausedByUser(state.queuedCount), {}};
    // Errors while paused are dropped; loading and further interaction
    // change nothing.
    default: return {state, {}};
    }
}

} // namespace

TableBindingTransition TableBindingController::transition(const TableBindingState& state, const TableBindingEvent& event) {
    switch (state.kind) {
    case State::Kind::normal: return fromNormal(event);
    case State::Kind::loading: return fromLoading(event);
    case State::Kind::error: return fromError(state, event);
    case State::Kind::pausedForInteraction:
    case State::Kind::pausedByUser: return fromPaused(state, event);
    }
    return {state, {}};
}

void TableBindingController::handle(const TableBindingEvent& event) {
    auto next = transition(state_, event);
    state_ = next.state;
    stateSubject_.send(state_);
    for (const auto& command : next.commands) commandSubject_.send(command);
}

} // namespace pellmark
