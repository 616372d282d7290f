/*
 * Encodes an activity filter by key, writing only the criteria that narrow the result, and decodes
 * it back, taking each missing criterion as absent or false.
 */
#include "core/model/ActivityFilter.hpp"

namespace pellmark {

namespace {

// Maps false to absent so that the encoder drops the key; true is written as true.
std::optional<bool> trueOrAbsent(bool flag) { return flag ? std::optional<bool>(true) : std::nullopt; }

} // namespace

Value Codable<ActivityFilter>::encode(const ActivityFilter& filter) {
    // Fields are written in declaration order; only present optionals and true flags appear.
    return KeyedEncoder()
        .encodeIfPresent("operations", filter.operations)
        .encodeIfPresent("processPathPrefix", filter.processPathPrefix)
        .encodeIfPresent("targetPathPrefix", filter.targetPathPrefix)
        .encodeIfPresent("excludeSystemPaths", trueOrAbsent(filter.excludeSystemPaths))
        .encodeIfPresent("includeDecisions", filter.includeDecisions)
        .encodeIfPresent("startDate", filter.startDate)
        .encodeIfPresent("endDate", filter.endDate)
        .encodeIfPresent("searchQuery", filter.searchQuery)
        .encodeIfPresent("alertHistoryOnly", trueOrAbsent(filter.alertHistoryOnly))
        .finish();
}

// The two flags fall back to false when their key is missing, while each optional criterion
// decodes to nothing.
ActivityFilter Codable<ActivityFilter>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return ActivityFilter{
        .operations = keyed.decodeIfPresent<std::unordered_set<FileOperation>>("operations"),
        .processPathPrefix = keyed.decodeIfPresent<std::string>("processPathPrefix"),
        .targetPathPrefix = keyed.decodeIfPresent<std::string>("targetPathPrefix"),
        .excludeSystemPaths = keyed.decodeOr<bool>("excludeSystemPaths", false),
        .includeDecisions = keyed.decodeIfPresent<std::unordered_set<Decision>>("includeDecisions"),
        .startDate = keyed.decodeIfPresent<Date>("startDate"),
        .endDate = keyed.decodeIfPresent<Date>("endDate"),
        .searchQuery = keyed.decodeIfPresent<std::string>("searchQuery"),
        .alertHistoryOnly = keyed.decodeOr<bool>("alertHistoryOnly", false),
    };
}

} // namespace pellmark
