/*
 * Builds references of the three kinds, turns them into colon-separated storage keys and back,
 * encodes them as keyed values and hashes them. storageKey writes UUIDs in lower case and absent
 * parts as empty text; fromStorageKey splits at every colon and checks the part count and prefix
 * of the requested kind before rebuilding through the factories.
 */
#include "core/model/RuleReference.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/model/Hashing.hpp"

namespace pellmark {

namespace {

std::string lowercaseUUID(const std::optional<UUID>& id) {
    if (!id) return {};
    std::string text = id->uuidString();
    // Casting each byte to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every ":" splits, empty parts included and without a limit.
std::vector<std::string_view> splitAtColons(std::string_view text) {
    // For example, "pack:p::r" gives "pack", "p", "", "r", and colon-free text gives one part.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

} // namespace

// Each factory sets only its kind's fields and leaves the others absent.
RuleReference RuleReference::userRule(const UUID& id) {
    return RuleReference{.kind = Kind::user, .userRuleID = id};
}

RuleReference RuleReference::protectionPackRule(std::string packID, const UUID& appliedPackID, std::string packRuleID) {
    return RuleReference{.kind = Kind::protectionPack,
                         .packID = std::move(packID),
                         .appliedPackID = appliedPackID,
                         .packRuleID = std::move(packRuleID)};
}

RuleReference RuleReference::systemRule(std::string id) {
    return RuleReference{.kind = Kind::system, .systemRuleID = std::move(id)};
}

std::string RuleReference::storageKey() const {
    switch (kind) {
    case Kind::user: return "user:" + lowercaseUUID(userRuleID);
    case Kind::system: return "system:" + systemRuleID.value_or("");
    case Kind::protectionPack:
        // For example, pack "p" and rule "r" give "pack:p:<lowercase uuid>:r", which splits into
        // four parts.
        return "pack:" + packID.value_or("") + ":" + lowercaseUUID(appliedPackID) + ":" + packRuleID.value_or("");
    }
    // Reached only for a value outside the three kinds; the key is then empty.
    return {};
}

std::optional<RuleReference> RuleReference::fromStorageKey(std::string_view key, Kind kind) {
    const std::vector<std::string_view> parts = splitAtColons(key);
    switch (kind) {
    case Kind::user:
        // Exactly two parts are required, so "user:x:y" is rejected, and the second part must
        // parse as a UUID.
        if (parts.size() != 2 || parts[0] != "user") return std::nullopt;
        if (auto id = UUID::fromString(parts[1])) return userRule(*id);
        return std::nullopt;
    case Kind::system:
        if (parts.size() != 2 || parts[0] != "system") return std::nullopt;
        // Any second part is accepted, including the empty one from "system:".
        return systemRule(std::string(parts[1]));
    case Kind::protectionPack:
        if (parts.size() != 4 || parts[0] != "pack") return std::nullopt;
        // Only the applied-instance part must parse; pack and rule identifiers may be empty.
        if (auto applied = UUID::fromString(parts[2])) {
            return protectionPackRule(std::string(parts[1]), *applied, std::string(parts[3]));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

Value Codable<RuleReference>::encode(const RuleReference& reference) {
    // Absent fields are left out, and fields of another kind are written too if they are set.
    return KeyedEncoder()
        .encode("kind", reference.kind)
        .encodeIfPresent("userRuleID", reference.userRuleID)
        .encodeIfPresent("packID", reference.packID)
        .encodeIfPresent("appliedPackID", reference.appliedPackID)
        .encodeIfPresent("packRuleID", reference.packRuleID)
        .encodeIfPresent("systemRuleID", reference.systemRuleID)
        .finish();
}

RuleReference Codable<RuleReference>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // Only "kind" is required; nothing checks that the present fields belong to that kind.
    return RuleReference{
        .kind = keyed.decode<RuleReference::Kind>("kind"),
        .userRuleID = keyed.decodeIfPresent<UUID>("userRuleID"),
        .packID = keyed.decodeIfPresent<std::string>("packID"),
        .appliedPackID = keyed.decodeIfPresent<UUID>("appliedPackID"),
        .packRuleID = keyed.decodeIfPresent<std::string>("packRuleID"),
        .systemRuleID = keyed.decodeIfPresent<std::string>("systemRuleID"),
    };
}

} // namespace pellmark

// Hashes the kind's raw value and all six fields, the ones the defaulted equality compares, so
// equal references hash alike.
std::size_t std::hash<pellmark::RuleReference>::operator()(const pellmark::RuleReference& reference) const noexcept {
    return pellmark::hashFields(pellmark::rawValue(reference.kind), reference.userRuleID, reference.packID,
                                reference.appliedPackID, reference.packRuleID, reference.systemRuleID);
}
