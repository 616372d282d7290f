#include "core/model/AllowlistRule.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "foundation/text/Whitespace.hpp"

namespace pellmark {

namespace {

// White space and line breaks: the tab, the space separators, LF, VT, FF,
// CR, NEL and the line and paragraph separators.
bool isWhitespaceOrNewline(char32_t c) {
    return isHorizontalWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isAcceptableIdentifier(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    bool blank = true;
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) return false;
        if (c < 0x20 || c == 0x7F) return false;
        if (!isWhitespaceOrNewline(static_cast<char32_t>(c))) blank = false;
    }
    return !blank;
}

} // namespace

std::optional<AllowlistRule> AllowlistRule::create(AllowlistTier tier, std::string identifier, bool isImmutable,
                                                   RuleSource source, std::optional<std::string> ruleDescription,
                                                   Date createdAt) {
    if (!isAcceptableIdentifier(identifier)) return std::nullopt;
    return AllowlistRule(UUID::random(), tier, std::move(identifier), isImmutable, source, std::move(ruleDescription),
                         createdAt);
}

Value Codable<AllowlistRule>::encode(const AllowlistRule& rule) {
    return KeyedEncoder()
        .encode("id", rule.id())
        .encode("tier", rule.tier())
        .encode("identifier", rule.identifier())
        .encode("isImmutable", rule.isImmutable())
        .encode("source", rule.source())
        .encodeIfPresent("ruleDescription", rule.ruleDescription())
        .encode("createdAt", rule.createdAt())
        .finish();
}

AllowlistRule Codable<AllowlistRule>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    // One statement per field, so that the first bad key in field order is
    // the one reported.
    auto id = keyed.decode<UUID>("id");
    auto tier = keyed.decode<AllowlistTier>("tier");
    auto identifier = keyed.decode<std::string>("identifier");
    auto isImmutable = keyed.decode<bool>("isImmutable");
    auto source = keyed.decode<RuleSource>("source");
    auto ruleDescription = keyed.decodeIfPresent<std::string>("ruleDescription");
    auto createdAt = keyed.decode<Date>("createdAt");
    return AllowlistRule(id, tier, std::move(identifier), isImmutable, source, std::move(ruleDescription), createdAt);
}

} // namespace pellmark
