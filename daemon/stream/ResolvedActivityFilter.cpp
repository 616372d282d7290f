/*
 * Matches live events against one subscriber's filter. `resolve` composes the prefixes and search
 * text once. `admits` then runs each test and returns false at the first one that fails.
 */
#include "daemon/stream/ResolvedActivityFilter.hpp"

#include "foundation/text/CaseInsensitive.hpp"
#include "foundation/text/UnicodeNormalization.hpp"

namespace pellmark {

namespace {

// substr clamps to the text's length, so a text shorter than the prefix never matches.
bool hasPrefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isSystemPath(std::string_view path) {
    for (const std::string_view prefix : ResolvedActivityFilter::systemPathPrefixes) {
        if (hasPrefix(path, prefix)) return true;
    }
    return false;
}

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

bool containsCaseInsensitive(std::string_view text, std::string_view query) {
    if (query.empty()) return false;
    for (std::size_t start = 0; start < text.size(); ++start) {
        // UTF-8 continuation bytes have the form 10xxxxxx. Starting only at other bytes keeps a
        // match from beginning inside a multi-byte character, such as at the second byte of a
        // two-byte é.
        if (isContinuationByte(static_cast<unsigned char>(text[start]))) continue;
        if (caseInsensitiveHasPrefix(text.substr(start), query)) return true;
    }
    return false;
}

ResolvedActivityFilter ResolvedActivityFilter::resolve(const ActivityFilter& filter) {
    ResolvedActivityFilter resolved;
    resolved.filter_ = filter;
    if (filter.processPathPrefix) resolved.normalizedProcessPrefix_ = precomposedNFC(*filter.processPathPrefix);
    if (filter.targetPathPrefix) resolved.normalizedTargetPrefix_ = precomposedNFC(*filter.targetPathPrefix);
    // Matching folds case itself; the query is kept as the user typed it
    // apart from its composition.
    if (filter.searchQuery) resolved.searchQuery_ = precomposedNFC(*filter.searchQuery);
    return resolved;
}

bool ResolvedActivityFilter::admits(const ActivityEvent& event) const {
    if (const auto& operations = filter_.operations) {
        // A present but empty set admits no event; FileOperation::any in the set admits every
        // operation.
        if (operations->empty()) return false;
        if (!operations->contains(FileOperation::any) && !operations->contains(fileOperation(event.type))) {
            return false;
        }
    }
    if (filter_.excludeSystemPaths && (isSystemPath(event.targetPath) || isSystemPath(event.processPath))) {
        return false;
    }
    if (normalizedProcessPrefix_ && !hasPrefix(event.processPath, *normalizedProcessPrefix_)) return false;
    if (normalizedTargetPrefix_ && !hasPrefix(event.targetPath, *normalizedTargetPrefix_)) return false;
    if (const auto& decisions = filter_.includeDecisions) {
        // As with operations, an empty decision set admits nothing.
        if (decisions->empty() || !decisions->contains(event.decision)) return false;
    }
    // The query may match either the process path or the target path.
    if (searchQuery_ && !containsCaseInsensitive(event.processPath, *searchQuery_) &&
        !containsCaseInsensitive(event.targetPath, *searchQuery_)) {
        return false;
    }
    // When alertHistoryOnly is set, even an event that passed every earlier test is refused.
    return !filter_.alertHistoryOnly;
}

} // namespace pellmark
