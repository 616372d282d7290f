// Decides, for each thing that happens to a live table, what the table
// should do: a pure state machine that touches no view. The owner feeds it
// events and carries out the commands it publishes. Not bound to a thread
// and without a lock: its owner calls it on one thread (the UI's), and the
// subjects deliver synchronously inside handle().
#pragma once

#include "foundation/publish/CurrentValueSubject.hpp"
#include "foundation/publish/Subject.hpp"
#include "ui/binding/TableBindingCommand.hpp"
#include "ui/binding/TableBindingEvent.hpp"
#include "ui/binding/TableBindingState.hpp"

#include <vector>

namespace pellmark {

struct TableBindingTransition {
    TableBindingState state;
    std::vector<TableBindingCommand> commands;
};

class TableBindingController {
public:
    using StateHandler = Publisher<TableBindingState>::Receiver;
    using CommandHandler = Publisher<TableBindingCommand>::Receiver;

    // The whole transition table: the new state and the commands, in
    // order, for one event in one state.
    static TableBindingTransition transition(const TableBindingState& state, const TableBindingEvent& event);

    const TableBindingState& state() const { return state_; }

    // A new subscriber is handed the current state at once, then the state
    // after every handled event (also when it did not change).
    Subscription subscribeState(StateHandler handler) { return stateSubject_.subscribe(std::move(handler)); }
    // Only commands sent after subscribing.
    Subscription subscribeCommands(CommandHandler handler) { return commandSubject_.subscribe(std::move(handler)); }

    // Stores the new state, publishes it, then publishes each command.
    void handle(const TableBindingEvent& event);

private:
    TableBindingState state_;
    CurrentValueSubject<TableBindingState> stateSubject_{TableBindingState::normal()};
    Subject<TableBindingCommand> commandSubject_;
};

} // namespace pellmark
