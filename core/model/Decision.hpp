// The answer to one file access: allow, deny, or deferred to the user with
// an immediate answer for the kernel. Exactly four values exist.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding/Codable.hpp"
#include "core/model/ImmediateAction.hpp"

namespace pellmark {

class Decision {
public:
    enum class Kind { allow, deny, deferred };

    static constexpr Decision allow() { return Decision(Kind::allow, ImmediateAction::allow); }
    static constexpr Decision deny() { return Decision(Kind::deny, ImmediateAction::deny); }
    static constexpr Decision deferred(ImmediateAction action) { return Decision(Kind::deferred, action); }

    // Inverse of stringValue: exactly "allow", "deny", "deferred:allow" or
    // "deferred:deny"; any other text gives no value.
    static std::optional<Decision> fromStringValue(std::string_view text);

    constexpr Kind kind() const { return kind_; }
    // Only deferred decisions carry one.
    constexpr std::optional<ImmediateAction> immediateAction() const {
        if (kind_ == Kind::deferred) return action_;
        return std::nullopt;
    }

    std::string stringValue() const;
    // The authorised flags of an open: all bits for an allowing answer, none
    // for a denying one.
    constexpr std::uint32_t flags() const { return isAllowedOutcome() ? 0xFFFFFFFFu : 0u; }
    std::string_view displayName() const;
    // The badge of an activity row: a deferred denial was blocked at once.
    std::string_view activityBadgeDisplayName() const;
    std::string_view actionVerb() const;
    // What the kernel was told; a deferred decision counts by its immediate action.
    constexpr bool isAllowedOutcome() const { return action_ == ImmediateAction::allow; }
    constexpr bool isDeniedOutcome() const { return action_ == ImmediateAction::deny; }
    constexpr bool isDeferredOutcome() const { return kind_ == Kind::deferred; }

    friend constexpr bool operator==(const Decision&, const Decision&) = default;

private:
    // action_ is also the outcome of allow and deny, so equality of the two
    // members is equality of the values.
    constexpr Decision(Kind kind, ImmediateAction action) : kind_(kind), action_(action) {}

    Kind kind_;
    ImmediateAction action_;
};

template <>
struct Codable<Decision> {
    static Value encode(const Decision& decision);
    static Decision decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::Decision> {
    std::size_t operator()(const pellmark::Decision& decision) const noexcept;
};
