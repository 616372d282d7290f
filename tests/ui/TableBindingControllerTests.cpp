/*
 * Tests a table binding controller whose step function is pure: transition(from, event) returns
 * the next state plus the ordered commands the view must run. A controller instance keeps that
 * state, hands each new state to its state subscribers and then the step's commands to its command
 * subscribers. The first table pairs every state with every event, one step at a time. The
 * sequences replay events through a live controller and check the final state, the whole command
 * stream, and that a command's receiver already sees its new state. The last test checks what a
 * late subscriber gets and that cancel() stops delivery.
 */
#include "ui/binding/TableBindingController.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace pellmark {
namespace {

using Event = TableBindingEvent;
using EventKind = TableBindingEvent::Kind;
using Command = TableBindingCommand;
using CommandKind = TableBindingCommand::Kind;
using State = TableBindingState;

// An empty diff is treated as a plain refresh: in normal, loading or error it yields syncData
// alone, while oneInsert yields applyDiff with the diff itself.
const TableRowDiff emptyDiff{};
// One entry in the diff's first list and none in its second; any non-empty diff takes the
// applyDiff path outside the paused states.
const TableRowDiff oneInsert{{3}, {}};

// Builds a command that carries no payload, such as syncData or reloadVisual; commands with data
// use their own factories, like Command::updateQueueBadge(5).
Command cmd(CommandKind kind) { return Command::of(kind); }
// Builds a payload-free event; events with data use dataReceived, diffReceived or errorOccurred.
Event on(EventKind kind) { return Event::of(kind); }

// One step of the table: the state before, the event, the state expected after, and the commands
// expected in the order they must be issued.
struct TransitionCase {
    const char* name;
    State from;
    Event event;
    State to;
    std::vector<Command> commands;
};

// Every state against every event, as the view layer meets them.
const std::vector<TransitionCase> transitionCases = {
    {"normal data", State::normal(), Event::dataReceived(4), State::normal(),
     {cmd(CommandKind::syncData), cmd(CommandKind::reloadVisual)}},
    {"normal empty diff", State::normal(), Event::diffReceived(emptyDiff, 1), State::normal(), {cmd(CommandKind::syncData)}},
    {"normal diff", State::normal(), Event::diffReceived(oneInsert, 1), State::normal(), {Command::applyDiff(oneInsert)}},
    {"normal error", State::normal(), Event::errorOccurred("down"), State::error("down"), {Command::showError("down")}},
    {"normal load", State::normal(), on(EventKind::startLoading), State::loading(), {cmd(CommandKind::showSpinner)}},
    {"normal hover", State::normal(), on(EventKind::interactionBegan), State::pausedForInteraction(0), {}},
    {"normal hover end", State::normal(), on(EventKind::interactionEnded), State::normal(), {}},
    {"normal pause", State::normal(), on(EventKind::userPaused), State::pausedByUser(0), {}},
    {"normal resume", State::normal(), on(EventKind::userResumed), State::normal(), {}},
    {"normal dismiss", State::normal(), on(EventKind::errorDismissed), State::normal(), {}},

    {"loading data", State::loading(), Event::dataReceived(2), State::normal(),
     {cmd(CommandKind::hideSpinner), cmd(CommandKind::syncData), cmd(CommandKind::reloadVisual)}},
    {"loading empty diff", State::loading(), Event::diffReceived(emptyDiff, 2), State::normal(),
     {cmd(CommandKind::hideSpinner), cmd(CommandKind::syncData)}},
    {"loading diff", State::loading(), Event::diffReceived(oneInsert, 2), State::normal(),
     {cmd(CommandKind::hideSpinner), Command::applyDiff(oneInsert)}},
    {"loading error", State::loading(), Event::errorOccurred("x"), State::error("x"),
     {cmd(CommandKind::hideSpinner), Command::showError("x")}},
    {"loading load", State::loading(), on(EventKind::startLoading), State::loading(), {}},
    {"loading hover", State::loading(), on(EventKind::interactionBegan), State::loading(), {}},
    {"loading hover end", State::loading(), on(EventKind::interactionEnded), State::loading(), {}},
    {"loading pause is lost", State::loading(), on(EventKind::userPaused), State::loading(), {}},
    {"loading resume", State::loading(), on(EventKind::userResumed), State::loading(), {}},
    {"loading dismiss", State::loading(), on(EventKind::errorDismissed), State::loading(), {}},

    {"hover data", State::pausedForInteraction(2), Event::dataReceived(3), State::pausedForInteraction(5),
     {cmd(CommandKind::syncData), Command::updateQueueBadge(5)}},
    {"hover diff rows dropped", State::pausedForInteraction(2), Event::diffReceived(oneInsert, 4),
     State::pausedForInteraction(6), {cmd(CommandKind::syncData), Command::updateQueueBadge(6)}},
    {"hover error dropped", State::pausedForInteraction(2), Event::errorOccurred("x"), State::pausedForInteraction(2), {}},
    {"hover load", State::pausedForInteraction(2), on(EventKind::startLoading), State::pausedForInteraction(2), {}},
    {"hover again", State::pausedForInteraction(2), on(EventKind::interactionBegan), State::pausedForInteraction(2), {}},
    {"hover ends", State::pausedForInteraction(2), on(EventKind::interactionEnded), State::normal(),
     {cmd(CommandKind::reloadVisual), Command::updateQueueBadge(0)}},
    {"hover ends with nothing queued", State::pausedForInteraction(0), on(EventKind::interactionEnded), State::normal(),
     {cmd(CommandKind::reloadVisual), Command::updateQueueBadge(0)}},
    {"hover then pause keeps count", State::pausedForInteraction(2), on(EventKind::userPaused), State::pausedByUser(2), {}},
    {"hover resume", State::pausedForInteraction(2), on(EventKind::userResumed), State::pausedForInteraction(2), {}},
    {"hover dismiss", State::pausedForInteraction(2), on(EventKind::errorDismissed), State::pausedForInteraction(2), {}},

    {"paused data", State::pausedByUser(1), Event::dataReceived(1), State::pausedByUser(2),
     {cmd(CommandKind::syncData), Command::updateQueueBadge(2)}},
    {"paused diff", State::pausedByUser(1), Event::diffReceived(emptyDiff, 3), State::pausedByUser(4),
     {cmd(CommandKind::syncData), Command::updateQueueBadge(4)}},
    {"paused error dropped", State::pausedByUser(1), Event::errorOccurred("x"), State::pausedByUser(1), {}},
    {"paused load", State::pausedByUser(1), on(EventKind::startLoading), State::pausedByUser(1), {}},
    {"paused hover held back", State::pausedByUser(1), on(EventKind::interactionBegan), State::pausedByUser(1), {}},
    {"paused hover end", State::pausedByUser(1), on(EventKind::interactionEnded), State::pausedByUser(1), {}},
    {"paused again", State::pausedByUser(1), on(EventKind::userPaused), State::pausedByUser(1), {}},
    {"paused resumes", State::pausedByUser(1), on(EventKind::userResumed), State::normal(),
     {cmd(CommandKind::reloadVisual), Command::updateQueueBadge(0)}},
    {"paused dismiss", State::pausedByUser(1), on(EventKind::errorDismissed), State::pausedByUser(1), {}},

    {"error data", State::error("m"), Event::dataReceived(1), State::normal(),
     {cmd(CommandKind::hideError), cmd(CommandKind::syncData), cmd(CommandKind::reloadVisual)}},
    {"error empty diff", State::error("m"), Event::diffReceived(emptyDiff, 1), State::normal(),
     {cmd(CommandKind::hideError), cmd(CommandKind::syncData)}},
    {"error diff", State::error("m"), Event::diffReceived(oneInsert, 1), State::normal(),
     {cmd(CommandKind::hideError), Command::applyDiff(oneInsert)}},
    {"error keeps first message", State::error("m"), Event::errorOccurred("m2"), State::error("m"), {}},
    {"error load", State::error("m"), on(EventKind::startLoading), State::loading(),
     {cmd(CommandKind::hideError), cmd(CommandKind::showSpinner)}},
    {"error hover", State::error("m"), on(EventKind::interactionBegan), State::error("m"), {}},
    {"error hover end", State::error("m"), on(EventKind::interactionEnded), State::error("m"), {}},
    {"error pause", State::error("m"), on(EventKind::userPaused), State::error("m"), {}},
    {"error resume", State::error("m"), on(EventKind::userResumed), State::error("m"), {}},
    {"error dismissed", State::error("m"), on(EventKind::errorDismissed), State::normal(), {cmd(CommandKind::hideError)}},

    // The queue stays at the edge of its range instead of wrapping.
    {"queue saturates high", State::pausedByUser(std::numeric_limits<std::int64_t>::max() - 1), Event::dataReceived(5),
     State::pausedByUser(std::numeric_limits<std::int64_t>::max()),
     {cmd(CommandKind::syncData), Command::updateQueueBadge(std::numeric_limits<std::int64_t>::max())}},
    {"queue saturates low", State::pausedForInteraction(std::numeric_limits<std::int64_t>::min() + 1),
     Event::dataReceived(-5), State::pausedForInteraction(std::numeric_limits<std::int64_t>::min()),
     {cmd(CommandKind::syncData), Command::updateQueueBadge(std::numeric_limits<std::int64_t>::min())}},
};

// Calls the static transition, so each case starts from its own state and no controller instance
// is involved. In the paused states incoming work is only counted, never applied. For example,
// pausedForInteraction(2) with diffReceived(oneInsert, 4) becomes pausedForInteraction(6) and
// issues syncData plus updateQueueBadge(6) instead of applyDiff. The count saturates at the edges
// of int64, so max − 1 plus 5 stays at max.
TEST(TableBindingTransitions, EveryStateAndEvent) {
    for (const auto& c : transitionCases) {
        // Tags any failed expectation with the case's name, since all cases share one test body.
        SCOPED_TRACE(c.name);
        const auto result = TableBindingController::transition(c.from, c.event);
        // States compare in full, queue count and message included; this is how error("m")
        // followed by errorOccurred("m2") is shown to keep "m".
        EXPECT_EQ(result.state, c.to);
        // Commands compare as an ordered vector, so leaving loading must put hideSpinner ahead of
        // syncData.
        EXPECT_EQ(result.commands, c.commands);
    }
}

// A recorder of everything a controller publishes, in one order.
struct Published {
    // Every state handed to the state subscriber, starting with the one given at subscription.
    std::vector<State> states;
    std::vector<Command> commands;
    // Interleaving of the two streams, one entry per delivery.
    std::vector<char> order; // 's' for a state, 'c' for a command
};

// Events are fed in order to one controller; commands is the whole stream issued across all of
// them.
struct SequenceCase {
    const char* name;
    std::vector<Event> events;
    State finalState;
    std::vector<Command> commands;
};

// Trace of the first case: interactionBegan gives pausedForInteraction(0). Then data(3) makes the
// queue 3 with badge 3, and diff(oneInsert, 2) makes it 5 with syncData rather than applyDiff.
// Finally interactionEnded returns to normal with reloadVisual and badge 0. In the second case,
// userPaused turns the hover pause into pausedByUser(2), which ignores interactionEnded.
const std::vector<SequenceCase> sequenceCases = {
    {"hover hold-back then release",
     {on(EventKind::interactionBegan), Event::dataReceived(3), Event::diffReceived(oneInsert, 2),
      on(EventKind::interactionEnded)},
     State::normal(),
     {cmd(CommandKind::syncData), Command::updateQueueBadge(3), cmd(CommandKind::syncData), Command::updateQueueBadge(5),
      cmd(CommandKind::reloadVisual), Command::updateQueueBadge(0)}},
    {"pause during hover outlives the hover",
     {on(EventKind::interactionBegan), Event::dataReceived(2), on(EventKind::userPaused), on(EventKind::interactionEnded)},
     State::pausedByUser(2),
     {cmd(CommandKind::syncData), Command::updateQueueBadge(2)}},
    {"pause and resume",
     {on(EventKind::userPaused), Event::dataReceived(1), on(EventKind::interactionBegan), on(EventKind::userResumed)},
     State::normal(),
     {cmd(CommandKind::syncData), Command::updateQueueBadge(1), cmd(CommandKind::reloadVisual),
      Command::updateQueueBadge(0)}},
    {"second error is not shown",
     {Event::errorOccurred("first"), Event::errorOccurred("second")},
     State::error("first"),
     {Command::showError("first")}},
    {"pause while loading is lost",
     {on(EventKind::startLoading), on(EventKind::userPaused), Event::dataReceived(1)},
     State::normal(),
     {cmd(CommandKind::showSpinner), cmd(CommandKind::hideSpinner), cmd(CommandKind::syncData),
      cmd(CommandKind::reloadVisual)}},
};

TEST(TableBindingController, SequencesPublishStatesBeforeCommands) {
    for (const auto& c : sequenceCases) {
        SCOPED_TRACE(c.name);
        // A fresh controller per case, so no state or queue count carries from one case into the
        // next.
        TableBindingController controller;
        Published published;
        // The returned handle is kept for the whole case; the last test shows that cancel() on
        // such a handle ends delivery.
        auto states = controller.subscribeState([&](const State& s) {
            published.states.push_back(s);
            published.order.push_back('s');
        });
        auto commands = controller.subscribeCommands([&](const Command& command) {
            // A command's receiver already sees the new state.
            EXPECT_EQ(controller.state().kind, published.states.back().kind);
            published.commands.push_back(command);
            published.order.push_back('c');
        });
        // Each handle() runs one transition, then publishes the state and then the commands.
        for (const auto& event : c.events) controller.handle(event);
        EXPECT_EQ(controller.state(), c.finalState);
        EXPECT_EQ(published.commands, c.commands);
        // The current state at subscription, then one per event.
        EXPECT_EQ(published.states.size(), c.events.size() + 1);
        EXPECT_EQ(published.states.back(), c.finalState);
    }
}

TEST(TableBindingController, NewSubscriberGetsCurrentStateAtOnceAndNoOldCommands) {
    TableBindingController controller;
    // Handled before anyone subscribes, so its syncData and reloadVisual go to no one and are not
    // replayed later.
    controller.handle(Event::dataReceived(1));
    std::vector<State> states;
    std::vector<Command> commands;
    auto s = controller.subscribeState([&](const State& state) { states.push_back(state); });
    auto c = controller.subscribeCommands([&](const Command& command) { commands.push_back(command); });
    // Only the current state is delivered on subscription; the earlier step's state is not.
    EXPECT_EQ(states, std::vector<State>{State::normal()});
    EXPECT_TRUE(commands.empty());

    // An event without effect still publishes the (same) state.
    controller.handle(on(EventKind::userResumed));
    // userResumed in normal changes nothing, yet a second state delivery arrives.
    EXPECT_EQ(states.size(), 2u);
    EXPECT_TRUE(commands.empty());

    // Only the command subscription is cancelled; the state subscription in s stays live.
    c.cancel();
    // startLoading from normal issues showSpinner, which must not reach the cancelled subscriber.
    controller.handle(on(EventKind::startLoading));
    EXPECT_TRUE(commands.empty());
}

} // namespace
} // namespace pellmark
