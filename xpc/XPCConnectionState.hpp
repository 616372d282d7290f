// The state of a connection as a value: failed with a reason, disconnected,
// connecting or connected. Nothing in the system drives it yet; it is part
// of the shared vocabulary of the link library.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pellmark {

class XPCConnectionState {
public:
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    struct Disconnected {
        bool operator==(const Disconnected&) const = default;
    };
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    struct Connected {
        bool operator==(const Connected&) const = default;
    };

    static XPCConnectionState failed(std::string reason) { return XPCConnectionState(Failed{std::move(reason)}); }
    static XPCConnectionState disconnected() { return XPCConnectionState(Disconnected{}); }
    static XPCConnectionState connecting() { return XPCConnectionState(Connecting{}); }
    static XPCConnectionState connected() { return XPCConnectionState(Connected{}); }

    // The reason of a failed state, nullptr for every other state.
    const std::string* failureReason() const {
        const auto* failed = std::get_if<Failed>(&value_);
        return failed ? &failed->reason : nullptr;
    }

    // Equal cases, and for failed states equal reasons.
    bool operator==(const XPCConnectionState&) const = default;

private:
    using Storage = std::variant<Failed, Disconnected, Connecting, Connected>;
    explicit XPCConnectionState(Storage value) : value_(std::move(value)) {}

    Storage value_;
};

} // namespace pellmark
