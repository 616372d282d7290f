// What happens to a live table: data or a diff arrives (each carrying a
// number of updates), an error, a load, the pointer entering or leaving,
// the user's pause and resume, the user dismissing the error.
#pragma once

#include "ui/binding/TableRowDiff.hpp"

#include <cstdint>
#include <string>

namespace pellmark {

struct TableBindingEvent {
    enum class Kind {
        dataReceived,
        diffReceived,
        errorOccurred,
        startLoading,
        interactionBegan,
        interactionEnded,
        userPaused,
        userResumed,
        errorDismissed,
    };

    Kind kind = Kind::startLoading;
    TableRowDiff diff;       // diffReceived only
    std::int64_t count = 0;  // dataReceived and diffReceived
    std::string message;     // errorOccurred only

    static TableBindingEvent dataReceived(std::int64_t count) { return {Kind::dataReceived, {}, count, {}}; }
    static TableBindingEvent diffReceived(TableRowDiff diff, std::int64_t count) {
        return {Kind::diffReceived, std::move(diff), count, {}};
    }
    static TableBindingEvent errorOccurred(std::string message) {
        return {Kind::errorOccurred, {}, 0, std::move(message)};
    }
    static TableBindingEvent of(Kind kind) { return {kind, {}, 0, {}}; }

    friend bool operator==(const TableBindingEvent&, const TableBindingEvent&) = default;
};

} // namespace pellmark
