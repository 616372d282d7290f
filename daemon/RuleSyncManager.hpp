// Delivers a compiled rule set to the extension over ExtensionHealthProtocol,
// in the one format both ends share: the pause flag, the three default
// handlings, the binary property list of the Rule array cut front to back
// into numbered chunks of at most maxChunkSize bytes, then the completion.
// Each proxy receives the whole sequence before the next one gets anything.
// Stateless: pushes are ordered by the caller (RulePush).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/Rule.hpp"
#include "core/policy/DefaultHandling.hpp"
#include "foundation/coding/Value.hpp"
#include "xpc/ExtensionHealthProtocol.hpp"

namespace pellmark {

class RuleSyncManager {
public:
    // The extension's rule cache assembles chunks of the same limit.
    static constexpr std::size_t maxChunkSize = 4 * 1024 * 1024;

    // The sequence of the format to every proxy, in order. False when there
    // was nothing to send it to, or the rule set could not be encoded or is
    // too large to number; then no proxy received anything.
    bool pushRules(const std::vector<std::shared_ptr<ExtensionHealthProtocol>>& proxies, const std::vector<Rule>& rules,
                   DefaultHandling defaultHandling, DefaultHandling signedDefaultHandling,
                   DefaultHandling untrustedDefaultHandling, bool isProtectionPaused) const;

    // The payload, or nothing (logged) when encoding fails.
    static std::optional<Bytes> encodeRules(const std::vector<Rule>& rules);
    // Consecutive copies of at most `size` bytes (positive); none for empty
    // input.
    static std::vector<Bytes> chunk(const Bytes& data, std::size_t size);
};

} // namespace pellmark
