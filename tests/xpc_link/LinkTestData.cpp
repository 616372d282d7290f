/*
 * Builds the deterministic data that both processes of the link tests construct alike. Rule ids
 * come from version-5 UUIDs over a fixed namespace and "rule-<i>", so both sides derive the same
 * ids. Event ids are random, but each event's path and timestamp follow from its index.
 */
#include "xpc_link/LinkTestData.hpp"

#include <algorithm>
#include <string>

namespace pellmark::testing {

std::vector<Rule> makeTestRules(std::size_t count) {
    // The literal is fixed, so the dereference relies on it parsing.
    const UUID space = *UUID::fromString("6F1D3C52-7E0B-4B8A-9C11-2D5E8F406A17");
    // Padding that makes each target pattern long, about 1 KiB encoded according to the header.
    const std::string filler(900, 'd');
    std::vector<Rule> rules;
    rules.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Rule rule{
            .id = UUID::version5(space, "rule-" + std::to_string(i)),
            .matchCdhash = std::nullopt,
            .matchBinaryHash = std::nullopt,
            .signingIdMatch = std::nullopt,
            .matchTeamId = "TEAM" + std::to_string(i % 97),
            .matchCertificateHash = std::nullopt,
            .processPattern = PathPattern::any(),
            .targetPattern = PathPattern::glob("/srv/" + filler + "/" + std::to_string(i) + "/**"),
            .operation = i % 2 == 0 ? FileOperation::read : FileOperation::write,
            .action = i % 3 == 0 ? Decision::deny() : Decision::deferred(ImmediateAction::allow),
            .source = RuleSource::user,
            .signingCategory = SigningCategory::any,
            .alertMode = RuleAlertMode::none,
            .createdAt = Date::fromReference(700000000.0 + static_cast<double>(i)),
            .updatedAt = Date::fromReference(700000000.5 + static_cast<double>(i)),
        };
        rules.push_back(std::move(rule));
    }
    return rules;
}

std::vector<Bytes> splitIntoChunks(const Bytes& bytes, std::size_t chunkSize) {
    std::vector<Bytes> chunks;
    // Only the last chunk can be short: 10 bytes at size 4 give 4, 4, 2. Empty input gives no
    // chunks.
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunkSize) {
        const std::size_t end = std::min(bytes.size(), offset + chunkSize);
        chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

ActivityEvent makeActivityEvent(std::size_t index) {
    return ActivityEvent{
        .id = UUID::random(),
        .type = ESEventType::authOpen,
        .processPath = "/usr/bin/cat",
        .targetPath = "/home/user/file-" + std::to_string(index),
        .timestamp = Date::fromReference(760000000.25 + static_cast<double>(index)),
        .decision = Decision::allow(),
        .processInfo = std::nullopt,
        .source = DecisionSource::categoryDefault(),
    };
}

} // namespace pellmark::testing
