// Sends the queued webhook deliveries: each pass takes up to `limit` due
// deliveries, oldest first, one at a time; for each it reads the
// occurrence's current detail, builds and signs the body, posts it, and
// records success, a retry `retryDelay` seconds later, or final failure.
// Everything that carries over between passes lives in the delivery rows.
//
// Stored failure texts name the failure only; a sink's secret, its URL's
// user information or query never reach a log line or a row.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "daemon/alerts/AlertDetailFetching.hpp"
#include "daemon/webhooks/AlertWebhookHTTPSending.hpp"
#include "daemon/webhooks/AlertWebhookRepository.hpp"

namespace pellmark {

class AlertWebhookDeliveryWorkerError : public std::runtime_error {
public:
    enum class Kind { httpStatus, missingAlertDetail, invalidHTTPResponse };

    static AlertWebhookDeliveryWorkerError httpStatus(int status) { return {Kind::httpStatus, status}; }
    static AlertWebhookDeliveryWorkerError missingAlertDetail() { return {Kind::missingAlertDetail, 0}; }
    static AlertWebhookDeliveryWorkerError invalidHTTPResponse() { return {Kind::invalidHTTPResponse, 0}; }

    Kind kind() const { return kind_; }
    int status() const { return status_; }

private:
    AlertWebhookDeliveryWorkerError(Kind kind, int status);

    Kind kind_;
    int status_;
};

class AlertWebhookDeliveryWorker {
public:
    static constexpr int defaultMaxAttempts = 5;
    static constexpr double defaultRetryDelay = 60;
    static constexpr std::int64_t passLimit = 25;
    static constexpr std::chrono::seconds passInterval{15};

    AlertWebhookDeliveryWorker(std::shared_ptr<AlertWebhookRepository> webhooks,
                               std::shared_ptr<AlertDetailFetching> alerts,
                               std::shared_ptr<AlertWebhookHTTPSending> httpClient,
                               std::function<Date()> now = Date::now, int maxAttempts = defaultMaxAttempts,
                               double retryDelay = defaultRetryDelay);

    // The number of deliveries that succeeded. Throws only when the due
    // list cannot be read.
    int deliverDue(std::int64_t limit);
    // True when the delivery succeeded and that was recorded; never throws.
    bool deliver(const AlertWebhookDeliveryAttempt& attempt);
    void recordFailure(const AlertWebhookDeliveryAttempt& attempt, const std::exception_ptr& error);

    static bool shouldRetry(const std::exception_ptr& error, int attempt, int maxAttempts);
    // The text stored as the delivery's last error.
    static std::string describe(const std::exception_ptr& error);

private:
    const std::shared_ptr<AlertWebhookRepository> webhooks_;
    const std::shared_ptr<AlertDetailFetching> alerts_;
    const std::shared_ptr<AlertWebhookHTTPSending> httpClient_;
    const std::function<Date()> now_;
    const int maxAttempts_;
    const double retryDelay_;
};

} // namespace pellmark
