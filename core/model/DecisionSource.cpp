#include "core/model/DecisionSource.hpp"

#include <array>

#include "core/model/Hashing.hpp"

namespace pellmark {

namespace {

constexpr std::array<std::string_view, 6> caseNames = {
    "rule", "globalRule", "categoryDefault", "failOpen", "protectionPaused", "tamperGuard",
};

} // namespace

std::optional<DecisionSource::Kind> DecisionSource::kindFromCaseName(std::string_view name) {
    for (std::size_t i = 0; i < caseNames.size(); ++i) {
        if (caseNames[i] == name) return static_cast<Kind>(i);
    }
    return std::nullopt;
}

std::string_view DecisionSource::caseName(Kind kind) { return caseNames[static_cast<std::size_t>(kind)]; }

Value Codable<DecisionSource>::encode(const DecisionSource& source) {
    return singleCaseObject(std::string(DecisionSource::caseName(source.kind())),
                            KeyedEncoder().encodeIfPresent("id", source.ruleId()).finish());
}

DecisionSource Codable<DecisionSource>::decode(const ValueDecoder& decoder) {
    using Kind = DecisionSource::Kind;
    const KeyedDecoder keyed = decoder.keyed();
    const std::string_view key =
        singleCaseKey(keyed, {caseNames[0], caseNames[1], caseNames[2], caseNames[3], caseNames[4], caseNames[5]});
    const KeyedDecoder content = keyed.nestedKeyed(key);
    switch (*DecisionSource::kindFromCaseName(key)) {
    case Kind::rule: return DecisionSource::rule(content.decode<UUID>("id"));
    case Kind::globalRule: return DecisionSource::globalRule(content.decode<UUID>("id"));
    case Kind::categoryDefault: return DecisionSource::categoryDefault();
    case Kind::failOpen: return DecisionSource::failOpen();
    case Kind::protectionPaused: return DecisionSource::protectionPaused();
    case Kind::tamperGuard: break;
    }
    return DecisionSource::tamperGuard();
}

} // namespace pellmark

std::size_t std::hash<pellmark::DecisionSource>::operator()(const pellmark::DecisionSource& source) const noexcept {
    return pellmark::hashFields(static_cast<int>(source.kind()), source.ruleId());
}
