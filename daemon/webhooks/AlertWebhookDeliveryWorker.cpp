/*
 * Delivers due alert webhooks and records each outcome in the repository. `deliverDue` hands each
 * due delivery to `deliver`, which fetches the alert detail, signs a payload, sends it and marks
 * success. Any throw inside `deliver` goes to `recordFailure`. It asks `shouldRetry` whether to
 * schedule another attempt and stores the `describe` text.
 */
#include "daemon/webhooks/AlertWebhookDeliveryWorker.hpp"

#include "foundation/concurrency/ExceptionText.hpp"

#include "core/model/AlertWebhookPayload.hpp"
#include "core/model/AlertWebhookSigner.hpp"
#include "core/model/PellmarkConstants.hpp"
#include "daemon/database/DatabaseError.hpp"

namespace pellmark {

namespace {

const log::Logger& workerLogger() { return PellmarkConstants::logger("alert-webhooks"); }

std::string kindText(AlertWebhookDeliveryWorkerError::Kind kind, int status) {
    switch (kind) {
    case AlertWebhookDeliveryWorkerError::Kind::httpStatus: return "httpStatus(" + std::to_string(status) + ")";
    case AlertWebhookDeliveryWorkerError::Kind::missingAlertDetail: return "missingAlertDetail";
    // invalidHTTPResponse leaves the switch and takes the text after it; any value outside the
    // listed kinds does the same.
    case AlertWebhookDeliveryWorkerError::Kind::invalidHTTPResponse: break;
    }
    return "invalidHTTPResponse";
}

} // namespace

AlertWebhookDeliveryWorkerError::AlertWebhookDeliveryWorkerError(Kind kind, int status)
    : std::runtime_error(kindText(kind, status)), kind_(kind), status_(status) {}

AlertWebhookDeliveryWorker::AlertWebhookDeliveryWorker(std::shared_ptr<AlertWebhookRepository> webhooks,
                                                       std::shared_ptr<AlertDetailFetching> alerts,
                                                       std::shared_ptr<AlertWebhookHTTPSending> httpClient,
                                                       std::function<Date()> now, int maxAttempts, double retryDelay)
    : webhooks_(std::move(webhooks)), alerts_(std::move(alerts)), httpClient_(std::move(httpClient)),
      now_(std::move(now)), maxAttempts_(maxAttempts), retryDelay_(retryDelay) {}

int AlertWebhookDeliveryWorker::deliverDue(std::int64_t limit) {
    int delivered = 0;
    // now_() is read once to choose what is due. An exception from dueDeliveries leaves this
    // method, while each delivery catches its own failures, so one failure does not end the pass.
    for (const AlertWebhookDeliveryAttempt& attempt : webhooks_->dueDeliveries(limit, now_())) {
        if (deliver(attempt)) ++delivered;
    }
    return delivered;
}

bool AlertWebhookDeliveryWorker::deliver(const AlertWebhookDeliveryAttempt& attempt) {
    try {
        const auto detail = alerts_->alertDetail(attempt.delivery.occurrenceID);
        if (!detail) throw AlertWebhookDeliveryWorkerError::missingAlertDetail();
        // Read and signed anew at every attempt: the occurrence as it stands.
        const auto payload = AlertWebhookPayload::make(attempt.delivery.id, *detail);
        const auto signedRequest = AlertWebhookSigner::sign(payload, attempt.sink.secret, now_(),
                                                            AlertWebhookSigner::defaultEncoder());
        const AlertWebhookHTTPRequest request{signedRequest.body, signedRequest.timestamp, signedRequest.signature,
                                              attempt.delivery.id};
        const int status = httpClient_->send(request, attempt.sink.endpointURL);
        // A value outside 100..599 counts as an invalid response, which is never retried. A 302 is
        // a real status but not 2xx, so it becomes httpStatus(302).
        if (status < 100 || status > 599) throw AlertWebhookDeliveryWorkerError::invalidHTTPResponse();
        if (status < 200 || status > 299) throw AlertWebhookDeliveryWorkerError::httpStatus(status);
        webhooks_->markSucceeded(attempt.delivery.id);
        return true;
    } catch (...) {
        recordFailure(attempt, std::current_exception());
        return false;
    }
}

void AlertWebhookDeliveryWorker::recordFailure(const AlertWebhookDeliveryAttempt& attempt,
                                               const std::exception_ptr& error) {
    // The stored count excludes this attempt: with 4 attempts stored and maxAttempts 5, this is
    // attempt 5, so it gets no retry.
    const int attemptNumber = static_cast<int>(attempt.delivery.attempts) + 1;
    std::optional<double> retryAfter;
    if (shouldRetry(error, attemptNumber, maxAttempts_)) retryAfter = retryDelay_;
    try {
        webhooks_->recordFailure(attempt.delivery.id, describe(error), retryAfter);
    } catch (const std::exception& failure) {
        workerLogger().error("Failed to update webhook delivery state: {}", failure.what());
    }
}

bool AlertWebhookDeliveryWorker::shouldRetry(const std::exception_ptr& error, int attempt, int maxAttempts) {
    // The attempt limit is checked before the error kind, so even a retryable 503 stops at
    // maxAttempts.
    if (attempt >= maxAttempts) return false;
    try {
        std::rethrow_exception(error);
    } catch (const AlertWebhookDeliveryWorkerError& failure) {
        if (failure.kind() != AlertWebhookDeliveryWorkerError::Kind::httpStatus) return false;
        // Among HTTP statuses only 408, 429 and 5xx are retried, so a 404 is final and a 503
        // retries. A missing alert detail or an invalid response is always final.
        return failure.status() == 408 || failure.status() == 429 || failure.status() >= 500;
    } catch (...) {
        return true; // transport, database and signing failures pass
    }
}

std::string AlertWebhookDeliveryWorker::describe(const std::exception_ptr& error) {
    return exceptionText(error, "unknown failure");
}

} // namespace pellmark
