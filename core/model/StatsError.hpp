// Errors of the daemon's statistics store.
#pragma once

#include <stdexcept>
#include <string>

namespace pellmark {

class StatsError : public std::runtime_error {
public:
    enum class Case { invalidProcessPath, invalidEventType };

    static StatsError invalidProcessPath(std::string reason) {
        return StatsError(Case::invalidProcessPath, std::move(reason));
    }
    static StatsError invalidEventType(std::string reason) {
        return StatsError(Case::invalidEventType, std::move(reason));
    }

    Case kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    // "Invalid process path: " or "Invalid event type: " and the reason;
    // what() gives the same text.
    std::string errorDescription() const { return what(); }

    bool operator==(const StatsError& other) const { return kind_ == other.kind_ && reason_ == other.reason_; }

private:
    StatsError(Case kind, std::string reason);

    Case kind_;
    std::string reason_;
};

} // namespace pellmark
