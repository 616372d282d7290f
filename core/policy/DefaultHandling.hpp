// How an access that no rule decides is answered for one class of signer:
// allowed, blocked, or answered at once and left for the user to settle.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"
#include "core/model/Decision.hpp"

namespace pellmark {

enum class DefaultHandling { allow, pendingAllow, pendingBlock, block };

template <>
struct RawTextEnum<DefaultHandling> {
    static constexpr std::string_view typeName = "DefaultHandling";
    static constexpr std::array cases{
        std::pair{DefaultHandling::allow, std::string_view("allow")},
        std::pair{DefaultHandling::pendingAllow, std::string_view("pending_allow")},
        std::pair{DefaultHandling::pendingBlock, std::string_view("pending_block")},
        std::pair{DefaultHandling::block, std::string_view("block")},
    };
};

constexpr Decision decision(DefaultHandling handling) {
    switch (handling) {
    case DefaultHandling::allow: return Decision::allow();
    case DefaultHandling::pendingAllow: return Decision::deferred(ImmediateAction::allow);
    case DefaultHandling::pendingBlock: return Decision::deferred(ImmediateAction::deny);
    case DefaultHandling::block: return Decision::deny();
    }
    return Decision::deferred(ImmediateAction::allow);
}

// The inverse of decision(); every decision has its handling, so the
// optional is never empty.
constexpr std::optional<DefaultHandling> defaultHandlingFrom(Decision value) {
    switch (value.kind()) {
    case Decision::Kind::allow: return DefaultHandling::allow;
    case Decision::Kind::deny: return DefaultHandling::block;
    case Decision::Kind::deferred:
        return value.isAllowedOutcome() ? DefaultHandling::pendingAllow : DefaultHandling::pendingBlock;
    }
    return std::nullopt;
}

} // namespace pellmark
