#include "core/model/Decision.hpp"

#include "core/model/Hashing.hpp"

namespace pellmark {

namespace {

constexpr std::string_view deferredPrefix = "deferred:";

} // namespace

std::optional<Decision> Decision::fromStringValue(std::string_view text) {
    if (text == "allow") return allow();
    if (text == "deny") return deny();
    if (text.starts_with(deferredPrefix)) {
        if (auto action = enumFromRaw<ImmediateAction>(text.substr(deferredPrefix.size()))) return deferred(*action);
    }
    return std::nullopt;
}

std::string Decision::stringValue() const {
    switch (kind_) {
    case Kind::allow: return "allow";
    case Kind::deny: return "deny";
    case Kind::deferred: return std::string(deferredPrefix) + std::string(rawValue(action_));
    }
    return {};
}

std::string_view Decision::displayName() const {
    switch (kind_) {
    case Kind::allow: return "Allowed";
    case Kind::deny: return "Blocked";
    case Kind::deferred: return "Pending";
    }
    return {};
}

std::string_view Decision::activityBadgeDisplayName() const {
    if (kind_ == Kind::deferred && action_ == ImmediateAction::allow) return "Pending";
    return isAllowedOutcome() ? "Allowed" : "Blocked";
}

std::string_view Decision::actionVerb() const {
    switch (kind_) {
    case Kind::allow: return "Allow";
    case Kind::deny: return "Block";
    case Kind::deferred: return "Ask";
    }
    return {};
}

Value Codable<Decision>::encode(const Decision& decision) {
    static constexpr std::string_view types[] = {"allow", "deny", "deferred"};
    return KeyedEncoder()
        .encode("type", std::string(types[static_cast<int>(decision.kind())]))
        .encodeIfPresent("immediateAction", decision.immediateAction())
        .finish();
}

Decision Codable<Decision>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    const std::string type = keyed.decode<std::string>("type");
    if (type == "allow") return Decision::allow();
    if (type == "deny") return Decision::deny();
    if (type == "deferred") return Decision::deferred(keyed.decode<ImmediateAction>("immediateAction"));
    keyed.failCorrupted("type", "Unknown decision type: " + type);
}

} // namespace pellmark

std::size_t std::hash<pellmark::Decision>::operator()(const pellmark::Decision& decision) const noexcept {
    return pellmark::hashFields(static_cast<int>(decision.kind()), decision.immediateAction());
}
