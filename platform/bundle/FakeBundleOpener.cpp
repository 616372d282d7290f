/*
 * Serves bundles held in memory, keyed by path, plus an optional main bundle, all under one mutex
 * so tests may register and open bundles from any thread.
 */
#include "platform/bundle/FakeBundleOpener.hpp"

namespace pellmark {

void FakeBundleOpener::addBundle(Bundle bundle) {
    std::lock_guard lock(mutex_);
    // The path is copied before the move below empties the bundle; a later bundle with the same
    // path replaces the earlier one.
    auto path = bundle.bundlePath();
    bundles_.insert_or_assign(std::move(path), std::move(bundle));
}

void FakeBundleOpener::setMainBundle(std::optional<Bundle> bundle) {
    std::lock_guard lock(mutex_);
    mainBundle_ = std::move(bundle);
}

std::optional<Bundle> FakeBundleOpener::open(const std::string& path) const {
    std::lock_guard lock(mutex_);
    if (const auto found = bundles_.find(path); found != bundles_.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<Bundle> FakeBundleOpener::mainBundle() const {
    std::lock_guard lock(mutex_);
    return mainBundle_;
}

} // namespace pellmark
