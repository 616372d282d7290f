// Why an access was answered as it was: which rule, or which fallback.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

class DecisionSource {
public:
    // The order is fixed: the daemon stores a source as its position plus one.
    enum class Kind { rule, globalRule, categoryDefault, failOpen, protectionPaused, tamperGuard };

    // A rule limited to some processes decided.
    static DecisionSource rule(const UUID& id) { return DecisionSource(Kind::rule, id); }
    // A rule for every process decided.
    static DecisionSource globalRule(const UUID& id) { return DecisionSource(Kind::globalRule, id); }
    static DecisionSource categoryDefault() { return DecisionSource(Kind::categoryDefault, std::nullopt); }
    static DecisionSource failOpen() { return DecisionSource(Kind::failOpen, std::nullopt); }
    static DecisionSource protectionPaused() { return DecisionSource(Kind::protectionPaused, std::nullopt); }
    static DecisionSource tamperGuard() { return DecisionSource(Kind::tamperGuard, std::nullopt); }

    // The case whose name is exactly `name` ("rule" ... "tamperGuard").
    static std::optional<Kind> kindFromCaseName(std::string_view name);
    static std::string_view caseName(Kind kind);

    Kind kind() const { return kind_; }
    // The deciding rule of `rule` and `globalRule`.
    const std::optional<UUID>& ruleId() const { return ruleId_; }

    bool operator==(const DecisionSource&) const = default;

private:
    DecisionSource(Kind kind, std::optional<UUID> ruleId) : kind_(kind), ruleId_(ruleId) {}

    Kind kind_;
    std::optional<UUID> ruleId_;
};

template <>
struct Codable<DecisionSource> {
    static Value encode(const DecisionSource& source);
    static DecisionSource decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::DecisionSource> {
    std::size_t operator()(const pellmark::DecisionSource& source) const noexcept;
};
