/*
 * Builds the long-lived caches: a fresh rule cache, a signer-type cache using the given
 * classifier, and a rate-limited log on the "extension" logger.
 */
#include "extension/ExtensionState.hpp"

#include "platform/log/Logger.hpp"

namespace pellmark {

ExtensionState::ExtensionState(RefinedSignerTypeCache::Classifier classifier, RateLimitedLog::Clock clock)
    : ruleCache(std::make_shared<ExtensionRuleCache>()),
      refinedSignerTypeCache(std::make_shared<RefinedSignerTypeCache>(std::move(classifier))),
      rateLimitedLog(log::logger("extension"), std::move(clock)) {}

} // namespace pellmark
