/*
 * Implements the push of one rule set. The Rule array is encoded once into a binary property list
 * and cut into chunks of at most maxChunkSize bytes. The same chunks then go to every proxy, after
 * that proxy's pause flag and default handlings, and are closed by syncComplete. encodeRules and
 * chunk are static helpers that pushRules uses. Every check that can fail runs before the first
 * proxy call, so a false result means no proxy received anything.
 */
#include "daemon/RuleSyncManager.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/model/PellmarkConstants.hpp"
#include "foundation/coding/BinaryPlist.hpp"

namespace pellmark {

namespace {

const log::Logger& syncLog() { return PellmarkConstants::logger("rule-sync"); }

} // namespace

bool RuleSyncManager::pushRules(const std::vector<std::shared_ptr<ExtensionHealthProtocol>>& proxies,
                                const std::vector<Rule>& rules, DefaultHandling defaultHandling,
                                DefaultHandling signedDefaultHandling, DefaultHandling untrustedDefaultHandling,
                                bool isProtectionPaused) const {
    // An empty proxy list returns before encoding, so nothing is serialized when there is no one
    // to send it to.
    if (proxies.empty()) {
        syncLog().debug("No extensions registered, skipping rule push");
        return false;
    }
    const std::optional<Bytes> payload = encodeRules(rules);
    if (!payload) return false;
    // For example, a 9 MiB payload cut at 4 MiB gives three chunks of 4, 4 and 1 MiB, with indexes
    // 0 to 2 and a total of 3. An empty payload gives no chunks, and then each proxy gets only the
    // flag, the handlings and the completion.
    const std::vector<Bytes> chunks = chunk(*payload, maxChunkSize);
    // Indexes travel as 32-bit signed numbers.
    if (chunks.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        syncLog().error("Rule set of {} bytes is too large to push", payload->size());
        return false;
    }
    // The check above keeps this cast in range.
    const auto total = static_cast<std::int32_t>(chunks.size());

    syncLog().info("Pushing {} rules to {} extension(s)", rules.size(), proxies.size());
    for (const auto& proxy : proxies) {
        // Each proxy gets pause flag, handlings, chunks in index order and completion before the
        // next proxy is touched.
        proxy->setProtectionPaused(isProtectionPaused);
        proxy->setDefaultHandling(std::string(rawValue(defaultHandling)), std::string(rawValue(signedDefaultHandling)),
                                  std::string(rawValue(untrustedDefaultHandling)));
        for (std::int32_t index = 0; index < total; ++index) {
            proxy->syncRulesChunk(chunks[static_cast<std::size_t>(index)], index, total);
        }
        proxy->syncComplete();
    }
    syncLog().info("Rule sync to all extensions complete");
    return true;
}

std::optional<Bytes> RuleSyncManager::encodeRules(const std::vector<Rule>& rules) {
    try {
        return bplist::encode(rules);
    } catch (const std::exception& error) {
        syncLog().error("Failed to serialize rules: {}", error.what());
        return std::nullopt;
    }
}

std::vector<Bytes> RuleSyncManager::chunk(const Bytes& data, std::size_t size) {
    // With a size of zero the offset would never advance and the loop would not end, so it is
    // rejected.
    if (size == 0) throw std::invalid_argument("Rule chunks need a positive size");
    std::vector<Bytes> chunks;
    for (std::size_t offset = 0; offset < data.size(); offset += size) {
        // The last chunk is clamped to the data's end: 10 bytes at size 4 give [0,4), [4,8) and
        // [8,10).
        const std::size_t end = std::min(data.size(), offset + size);
        chunks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(offset),
                            data.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

} // namespace pellmark
