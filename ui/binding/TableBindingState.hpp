// Where a live table stands: applying updates, loading, showing an error,
// or holding updates back (and counting them) while the user interacts or
// has paused.
#pragma once

#include <cstdint>
#include <string>

namespace pellmark {

struct TableBindingState {
    enum class Kind { normal, loading, error, pausedForInteraction, pausedByUser };

    Kind kind = Kind::normal;
    std::string message;          // error only
    std::int64_t queuedCount = 0; // paused states only

    static TableBindingState normal() { return {}; }
    static TableBindingState loading() { return {Kind::loading, {}, 0}; }
    static TableBindingState error(std::string message) { return {Kind::error, std::move(message), 0}; }
    static TableBindingState pausedForInteraction(std::int64_t queued) {
        return {Kind::pausedForInteraction, {}, queued};
    }
    static TableBindingState pausedByUser(std::int64_t queued) { return {Kind::pausedByUser, {}, queued}; }

    bool isPaused() const { return kind == Kind::pausedForInteraction || kind == Kind::pausedByUser; }

    friend bool operator==(const TableBindingState&, const TableBindingState&) = default;
};

} // namespace pellmark
