// Bundles held in memory, for tests of code that reads bundle information.
#pragma once

#include <map>
#include <mutex>

#include "platform/bundle/BundleOpener.hpp"

namespace pellmark {

class FakeBundleOpener final : public BundleOpener {
public:
    // Makes open(bundle.bundlePath()) give this bundle.
    void addBundle(Bundle bundle);
    void setMainBundle(std::optional<Bundle> bundle);

    std::optional<Bundle> open(const std::string& path) const override;
    std::optional<Bundle> mainBundle() const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Bundle> bundles_; // guarded by mutex_
    std::optional<Bundle> mainBundle_;      // guarded by mutex_
};

} // namespace pellmark
