// Turns the signer class read from a message (developerID for any valid
// signature with a team) into the class a static code-signature check
// gives, once per executable path until the next clear. The check reads and
// hashes the file, the one slow step an answer can take, so it runs only
// for developerID processes, outside the lock, and its result is kept.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/policy/SignerType.hpp"

namespace pellmark {

class RefinedSignerTypeCache {
public:
    // The class of the program at a path; nothing when it cannot be told.
    using Classifier = std::function<std::optional<SignerType>(const std::string& path)>;

    explicit RefinedSignerTypeCache(Classifier classifier) : classifier_(std::move(classifier)) {}

    SignerType refineSignerType(SignerType coarse, const std::string& processPath);
    void clear();

    std::size_t count() const;

private:
    const Classifier classifier_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, SignerType> cache_; // guarded by lock_
};

} // namespace pellmark
