// An application's side of the live pushes, recording every message in
// order, decoded; safe to call from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/model/AccessPattern.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/AlertDeliveryEvent.hpp"
#include "foundation/coding/JsonCoding.hpp"
#include "xpc/AppStreamProtocol.hpp"

namespace pellmark::testsupport {

// Every member is read and written under mutex_, so pushes may arrive on any thread while the test
// reads.
class RecordingAppStream final : public AppStreamProtocol {
public:
    // One entry per message: "activity", "patterns", "alerts", "paused:<reason>", "resumed".
    std::vector<std::string> messages() const {
        // Returns a copy, so the caller can read it after the lock is released.
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::vector<ActivityEvent>> activityBatches() const {
        std::lock_guard lock(mutex_);
        return activity_;
    }
    // Takes one snapshot through activityBatches and then flattens it without holding the lock.
    std::vector<ActivityEvent> allActivity() const {
        std::vector<ActivityEvent> all;
        for (auto& batch : activityBatches()) all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }
    std::vector<std::vector<AccessPattern>> patternBatches() const {
        std::lock_guard lock(mutex_);
        return patterns_;
    }
    // Alert payloads are kept as raw bytes and decoded only when allAlerts is called.
    std::vector<Bytes> alertData() const {
        std::lock_guard lock(mutex_);
        return alertData_;
    }
    std::vector<AlertDeliveryEvent> allAlerts() const {
        std::vector<AlertDeliveryEvent> all;
        for (const Bytes& data : alertData()) {
            // Each payload is decoded as a JSON array of alert delivery events and appended in
            // arrival order.
            auto batch = json::decode<std::vector<AlertDeliveryEvent>>(std::string(data.begin(), data.end()));
            all.insert(all.end(), batch.begin(), batch.end());
        }
        return all;
    }

    void didReceiveActivityBatch(Bytes data) override {
        // Decodes before taking the lock, so the lock covers only the pushes; if decoding throws,
        // nothing is recorded.
        auto batch = json::decode<std::vector<ActivityEvent>>(std::string(data.begin(), data.end()));
        std::lock_guard lock(mutex_);
        messages_.push_back("activity");
        activity_.push_back(std::move(batch));
    }
    void didReceivePatternBatch(Bytes data) override {
        auto batch = json::decode<std::vector<AccessPattern>>(std::string(data.begin(), data.end()));
        std::lock_guard lock(mutex_);
        messages_.push_back("patterns");
        patterns_.push_back(std::move(batch));
    }
    void didReceiveAlertBatch(Bytes data) override {
        std::lock_guard lock(mutex_);
        messages_.push_back("alerts");
        alertData_.push_back(std::move(data));
    }
    void streamPausedWithReason(std::string reason) override {
        std::lock_guard lock(mutex_);
        // The reason is appended to the tag, so each pause reason shows up in messages().
        messages_.push_back("paused:" + reason);
    }
    void streamResumed() override {
        std::lock_guard lock(mutex_);
        messages_.push_back("resumed");
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    // Keeps the order of all message kinds together, which the per-kind vectors do not.
    std::vector<std::string> messages_;
    std::vector<std::vector<ActivityEvent>> activity_;
    std::vector<std::vector<AccessPattern>> patterns_;
    std::vector<Bytes> alertData_;
};

} // namespace pellmark::testsupport
