// One allowlist entry: a process that must never be blocked. Entries are
// made only by the validating factory or by decoding; equality and hashing
// use the id alone.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/coding/Codable.hpp"
#include "core/model/AllowlistTier.hpp"
#include "core/model/RuleSource.hpp"

namespace pellmark {

class AllowlistRule {
public:
    // No entry for an identifier that is empty or blank (white space and
    // line breaks only), or that holds a control character (below U+0020, or
    // U+007F) anywhere, or that is not valid UTF-8. Otherwise a new entry
    // with a random id and the identifier exactly as given.
    static std::optional<AllowlistRule> create(AllowlistTier tier, std::string identifier, bool isImmutable,
                                               RuleSource source, std::optional<std::string> ruleDescription,
                                               Date createdAt);

    const UUID& id() const { return id_; }
    AllowlistTier tier() const { return tier_; }
    const std::string& identifier() const { return identifier_; }
    bool isImmutable() const { return isImmutable_; }
    RuleSource source() const { return source_; }
    const std::optional<std::string>& ruleDescription() const { return ruleDescription_; }
    Date createdAt() const { return createdAt_; }

    bool operator==(const AllowlistRule& other) const { return id_ == other.id_; }

private:
    friend struct Codable<AllowlistRule>;

    AllowlistRule(UUID id, AllowlistTier tier, std::string identifier, bool isImmutable, RuleSource source,
                  std::optional<std::string> ruleDescription, Date createdAt)
        : id_(id), tier_(tier), identifier_(std::move(identifier)), isImmutable_(isImmutable), source_(source),
          ruleDescription_(std::move(ruleDescription)), createdAt_(createdAt) {}

    UUID id_;
    AllowlistTier tier_;
    std::string identifier_;
    bool isImmutable_;
    RuleSource source_;
    std::optional<std::string> ruleDescription_;
    Date createdAt_;
};

// Decoding applies none of the factory's checks: an entry keeps whatever
// identifier it carries.
template <>
struct Codable<AllowlistRule> {
    static Value encode(const AllowlistRule& rule);
    static AllowlistRule decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::AllowlistRule> {
    std::size_t operator()(const pellmark::AllowlistRule& rule) const noexcept {
        return std::hash<pellmark::UUID>{}(rule.id());
    }
};
