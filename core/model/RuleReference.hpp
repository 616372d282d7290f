// Names the rule behind an alert independently of how that rule is stored:
// a user rule by id, a rule of an applied protection pack by pack, applied
// instance and rule identifier, or a built-in system rule by identifier.
// The daemon stores a reference as `storageKey` beside the kind's raw text,
// so the key text is a stored format and must not change.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/coding/Codable.hpp"
#include "foundation/coding/UUID.hpp"

namespace pellmark {

struct RuleReference {
    enum class Kind { user, protectionPack, system };

    Kind kind = Kind::user;
    std::optional<UUID> userRuleID;
    std::optional<std::string> packID;
    std::optional<UUID> appliedPackID;
    std::optional<std::string> packRuleID;
    std::optional<std::string> systemRuleID;

    static RuleReference userRule(const UUID& id);
    static RuleReference protectionPackRule(std::string packID, const UUID& appliedPackID, std::string packRuleID);
    static RuleReference systemRule(std::string id);

    // Reads only the fields of the reference's kind; a missing part is the
    // empty text, so a pack key always has exactly three colons.
    std::string storageKey() const;

    // Parses a key of the given kind; no value for anything else, including
    // a well-formed key of another kind.
    static std::optional<RuleReference> fromStorageKey(std::string_view key, Kind kind);

    bool operator==(const RuleReference&) const = default;
};

template <>
struct RawTextEnum<RuleReference::Kind> {
    static constexpr std::string_view typeName = "Kind";
    static constexpr std::array cases{
        std::pair{RuleReference::Kind::user, std::string_view("user")},
        std::pair{RuleReference::Kind::protectionPack, std::string_view("protection_pack")},
        std::pair{RuleReference::Kind::system, std::string_view("system")},
    };
};

template <>
struct Codable<RuleReference> {
    static Value encode(const RuleReference& reference);
    static RuleReference decode(const ValueDecoder& decoder);
};

} // namespace pellmark

template <>
struct std::hash<pellmark::RuleReference> {
    std::size_t operator()(const pellmark::RuleReference& reference) const noexcept;
};
