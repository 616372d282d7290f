// The activity subscription and alert delivery: subscribing, sharing one
// activity stream among delegates with their own filters, waiting for a
// subscription under way, and renewing both after an interruption.
#include "foundation/coding/JsonCoding.hpp"
#include "xpc/AppDaemonProtocol.hpp"
#include "xpc/app/AppDaemonConnectionRequestCore.hpp"

namespace pellmark {
namespace {

using P = AppDaemonProtocol;

AsyncResult<Nothing> succeeded() { return AsyncResult<Nothing>::success(Nothing{}); }

AsyncResult<Nothing> failedWith(const std::exception_ptr& error) { return AsyncResult<Nothing>::failure(error); }

// This wraps a DaemonError as the exception the failure carries.
AsyncResult<Nothing> failedWith(const DaemonError& error) { return failedWith(std::make_exception_ptr(error)); }

} // namespace

// MARK: - Delegates

void AppDaemonConnection::addDelegate(const std::shared_ptr<ActivityStreamDelegate>& delegate) {
    // The delegate is registered without a filter and without sending anything to the daemon.
    delegateRegistry_->add(delegate);
}

void AppDaemonConnection::removeDelegate(const std::shared_ptr<ActivityStreamDelegate>& delegate) {
    // The stream goes on; ending it is unsubscribeFromActivity().
    delegateRegistry_->remove(delegate);
}

void AppDaemonConnection::addAlertDelegate(const std::shared_ptr<AlertStreamDelegate>& delegate) {
    // This is checked before adding, so only the first alert delegate starts a subscription;
    // subscribeToAlertsIfNeeded also returns early while one exists or is under way.
    const bool wasEmpty = alertDelegateRegistry_->getActiveDelegates().empty();
    alertDelegateRegistry_->add(delegate);
    if (wasEmpty) actor_.post([self = shared_from_this()] { self->subscribeToAlertsIfNeeded([] {}); });
}

void AppDaemonConnection::removeAlertDelegate(const std::shared_ptr<AlertStreamDelegate>& delegate) {
    alertDelegateRegistry_->remove(delegate);
    // Unsubscribing is asked for only once no alert delegate is left.
    if (alertDelegateRegistry_->getActiveDelegates().empty()) {
        actor_.post([self = shared_from_this()] { self->unsubscribeFromAlertsIfNeeded([] {}); });
    }
}

// MARK: - Activity

void AppDaemonConnection::subscribeToActivity(ActivityFilter filter, std::shared_ptr<ActivityStreamDelegate> delegate,
                                              DaemonCompletion<Nothing> done) {
    actor_.post([self = shared_from_this(), filter = std::move(filter), delegate = std::move(delegate),
                 done = std::move(done)]() mutable {
        // The completion is handed to deliver so the caller hears on the main executor, while the
        // subscription steps stay on the actor.
        self->subscribeNow(std::move(filter), std::move(delegate),
                           [self, done](AsyncResult<Nothing> result) { self->deliver(done, std::move(result)); });
    });
}

ActivityFilter AppDaemonConnection::subscriptionFilterWith(const ActivityFilter& filter) {
    // One subscription carries one filter: the delegates' common filter
    // when they agree, otherwise the filter that lets everything through,
    // which each delegate then narrows to its own.
    for (const ActivityFilter& other : delegateRegistry_->activeFilters()) {
        // The delegate being subscribed is already registered when this runs. With active filters
        // A and A, a new A gives A. If one delegate holds B, the result is the empty filter.
        if (other != filter) return ActivityFilter{};
    }
    return filter;
}

void AppDaemonConnection::subscribeNow(ActivityFilter filter, std::shared_ptr<ActivityStreamDelegate> delegate,
                                       Continuation<Nothing> done) {
    // A mock-connected instance skips connecting; a missing stream handler still fails the call.
    if (!connection_ && !isMockConnected_) connectNow();
    if (!streamHandler_) {
        done(failedWith(DaemonError::connectionFailed("Stream handler not available")));
        return;
    }
    switch (streamingState_) {
    case StreamingState::subscribed: {
        // added is false when the registry does not take the delegate as new. A failed widening
        // then leaves that delegate registered.
        const bool added = delegateRegistry_->add(delegate, filter);
        daemonConnectionLog().info("Added delegate to existing activity stream subscription");
        widenSubscription(std::move(delegate), added, std::move(done));
        return;
    }
    case StreamingState::subscribing: {
        const bool added = delegateRegistry_->add(delegate, filter);
        daemonConnectionLog().info("Subscription in progress, delegate already added");
        // Polling starts at check 0. true means the other subscription succeeded and only needs
        // widening; false means it failed, so this call subscribes itself.
        waitForConcurrentSubscription(0, [self = shared_from_this(), filter, delegate, added,
                                          done](AsyncResult<bool> waited) {
            if (!waited.hasValue()) {
                // Only a delegate this call added is removed when the wait fails.
                if (added) self->delegateRegistry_->remove(delegate);
                done(failedWith(waited.error()));
                return;
            }
            if (waited.value()) {
                self->widenSubscription(delegate, added, done);
                return;
            }
            self->subscribeIdle(filter, delegate, added, done);
        });
        return;
    }
    case StreamingState::idle: {
        const bool added = delegateRegistry_->add(delegate, filter);
        subscribeIdle(std::move(filter), std::move(delegate), added, std::move(done));
        return;
    }
    }
}

void AppDaemonConnection::subscribeIdle(ActivityFilter filter, std::shared_ptr<ActivityStreamDelegate> delegate,
                                        bool delegateAdded, Continuation<Nothing> done) {
    // The state is set before sending, so concurrent calls wait in the subscribing case instead of
    // sending a second subscription.
    streamingState_ = StreamingState::subscribing;
    const ActivityFilter wanted = subscriptionFilterWith(filter);
    sendActivitySubscription(wanted, [self = shared_from_this(), wanted, delegate, delegateAdded,
                                      done](AsyncResult<Nothing> result) {
        if (!result.hasValue()) {
            // After a failure the state goes back to idle, so any waiting caller sees idle and
            // tries its own subscription.
            self->streamingState_ = StreamingState::idle;
            // Only the delegate this subscription brought goes: one that
            // registered before keeps its place.
            if (delegateAdded) self->delegateRegistry_->remove(delegate);
            done(std::move(result));
            return;
        }
        self->streamingState_ = StreamingState::subscribed;
        // The filter is recorded only on success. Widening and recovery after an interruption both
        // start from this recorded filter.
        self->desiredStreamingFilter_ = wanted;
        self->delegateRegistry_->setStreamFilter(wanted);
        daemonConnectionLog().info("Subscribed to activity stream");
        done(succeeded());
    });
}

void AppDaemonConnection::widenSubscription(std::shared_ptr<ActivityStreamDelegate> delegate, bool delegateAdded,
                                            Continuation<Nothing> done) {
    // With no recorded filter, current is the pass-all filter, and subscriptionFilterWith returns
    // that same filter, so nothing is sent.
    const ActivityFilter current = desiredStreamingFilter_.value_or(ActivityFilter{});
    const ActivityFilter wanted = subscriptionFilterWith(current);
    // With the stream on A, a new delegate with A gives A again and nothing is sent; one with B
    // gives the empty filter, which is sent.
    if (wanted == current) {
        done(succeeded());
        return;
    }
    // The daemon replaces the connection's subscription with the wider one.
    sendActivitySubscription(wanted, [self = shared_from_this(), wanted, delegate, delegateAdded,
                                      done](AsyncResult<Nothing> result) {
        if (!result.hasValue()) {
            if (delegateAdded) self->delegateRegistry_->remove(delegate);
            done(std::move(result));
            return;
        }
        self->desiredStreamingFilter_ = wanted;
        self->delegateRegistry_->setStreamFilter(wanted);
        done(succeeded());
    });
}

void AppDaemonConnection::sendActivitySubscription(const ActivityFilter& filter, Continuation<Nothing> done) {
    // The daemon switches to the new filter before it replies, and its
    // pushes reach the main executor apart from the reply: until the reply
    // every delegate filters for itself. After a failure the daemon's
    // filter is unknown, so they go on doing so until one succeeds.
    delegateRegistry_->setStreamFilter(std::nullopt);
    IpcArguments arguments;
    try {
        const std::string text = json::encode(filter);
        arguments = argumentList(IpcArgument::data(Bytes(text.begin(), text.end())));
    } catch (...) {
        // An encoding failure ends the call without sending or retrying.
        done(failedWith(std::current_exception()));
        return;
    }
    std::function<void(Continuation<Nothing>)> attempt = [self = shared_from_this(),
                                                          arguments](Continuation<Nothing> next) {
        // Each attempt is a single bool request. A false reply is turned into connectionFailed so
        // that performWithRetry can retry it.
        self->performTypedRequest<bool>(
            self->pendingCalls_.boolean, P::subscribeToActivitySelector, arguments, DaemonReplyAdapters::flag(),
            [next](AsyncResult<bool> result) {
                if (!result.hasValue()) {
                    next(failedWith(result.error()));
                } else if (!result.value()) {
                    // Retried like a transport failure: it is no time-out.
                    next(failedWith(DaemonError::connectionFailed("Failed to subscribe to activity stream")));
                } else {
                    next(succeeded());
                }
            },
            &mapReplyError);
    };
    performWithRetry<Nothing>(retryAttempts, retryInitialDelay, std::move(attempt), std::move(done));
}

void AppDaemonConnection::waitForConcurrentSubscription(std::int64_t check, Continuation<bool> done) {
    // Every check waits pollInterval first. With pollIterations 5, checks 0 to 4 run, and check 4
    // fails with subscriptionTimeout if the state is still subscribing.
    actor_.postAfter(streamingConfig_.pollInterval, [self = shared_from_this(), check, done] {
        // Idle here means the subscription under way failed.
        if (self->streamingState_ == StreamingState::idle) return done(AsyncResult<bool>::success(false));
        if (self->streamingState_ == StreamingState::subscribed) return done(AsyncResult<bool>::success(true));
        if (check + 1 >= self->streamingConfig_.pollIterations) {
            daemonConnectionLog().error("Subscription timed out after {} iterations",
                                        self->streamingConfig_.pollIterations);
            done(AsyncResult<bool>::failure(std::make_exception_ptr(DaemonError::subscriptionTimeout())));
            return;
        }
        self->waitForConcurrentSubscription(check + 1, done);
    });
}

void AppDaemonConnection::flagRequest(std::string_view selector, Continuation<bool> done) {
    // The request has no arguments and is not retried; its completion is posted onto the actor.
    performTypedRequest<bool>(pendingCalls_.boolean, selector, {}, DaemonReplyAdapters::flag(), std::move(done),
                              &mapReplyError);
}

void AppDaemonConnection::unsubscribeFromActivity(DaemonCompletion<Nothing> done) {
    actor_.post([self = shared_from_this(), done = std::move(done)] {
        self->flagRequest(P::unsubscribeFromActivitySelector, [self, done](AsyncResult<bool> result) {
            // A failed request leaves the streaming state and filter as they were.
            if (!result.hasValue()) return self->deliver(done, failedWith(result.error()));
            // A false reply still resets the local state: the connection counts as unsubscribed
            // either way.
            self->streamingState_ = StreamingState::idle;
            self->desiredStreamingFilter_.reset();
            self->delegateRegistry_->setStreamFilter(std::nullopt);
            if (result.value()) {
                daemonConnectionLog().info("Unsubscribed from activity stream");
            } else {
                daemonConnectionLog().error("Unsubscribe returned false - stream may already be inactive");
            }
            self->deliver(done, succeeded());
        });
    });
}

void AppDaemonConnection::pauseActivityStream(DaemonCompletion<Nothing> done) {
    streamControl(P::pauseActivityStreamSelector, "Paused activity stream", "Failed to pause activity stream",
                  std::move(done));
}

void AppDaemonConnection::resumeActivityStream(DaemonCompletion<Nothing> done) {
    streamControl(P::resumeActivityStreamSelector, "Resumed activity stream", "Failed to resume activity stream",
                  std::move(done));
}

// Neither changes the subscription's state; the daemon's own pause or
// resume notice reaches the delegates through the stream.
void AppDaemonConnection::streamControl(std::string_view selector, const char* doneText, const char* falseReason,
                                        DaemonCompletion<Nothing> done) {
    actor_.post([self = shared_from_this(), selector, doneText, falseReason, done = std::move(done)] {
        self->flagRequest(selector, [self, doneText, falseReason, done](AsyncResult<bool> result) {
            if (!result.hasValue()) return self->deliver(done, failedWith(result.error()));
            // The daemon's false reply reaches the caller as connectionFailed with the given
            // reason.
            if (!result.value()) return self->deliver(done, failedWith(DaemonError::connectionFailed(falseReason)));
            daemonConnectionLog().info("{}", doneText);
            self->deliver(done, succeeded());
        });
    });
}

void AppDaemonConnection::recoverStreamingSubscriptionAfterInterruption(std::function<void()> then) {
    // Only a subscribed stream is renewed; an idle or subscribing one goes straight on to then.
    if (streamingState_ != StreamingState::subscribed) return then();
    if (!desiredStreamingFilter_) {
        streamingState_ = StreamingState::idle;
        return then();
    }
    const auto live = delegateRegistry_->getActiveDelegates();
    if (live.empty()) {
        streamingState_ = StreamingState::idle;
        desiredStreamingFilter_.reset();
        daemonConnectionLog().debug("Interruption recovery skipped - no active stream delegates");
        return then();
    }
    // The state is set to idle so subscribeNow takes the idle path and sends the recorded filter
    // afresh.
    streamingState_ = StreamingState::idle;
    // The first live delegate only drives subscribeNow; the filter sent comes from the recorded
    // one and every active filter.
    subscribeNow(*desiredStreamingFilter_, live.front(), [self = shared_from_this(), then](AsyncResult<Nothing> result) {
        if (result.hasValue()) {
            daemonConnectionLog().info("Re-subscribed to activity stream after interruption");
        } else {
            self->streamingState_ = StreamingState::idle;
            daemonConnectionLog().error("Failed to re-subscribe after interruption: {}", describe(result.error()));
        }
        // then runs whether or not the subscription is renewed.
        then();
    });
}

// MARK: - Alerts

void AppDaemonConnection::subscribeToAlertsIfNeeded(std::function<void()> then) {
    // If a subscription exists or is under way, then runs at once without sending.
    if (isAlertDeliverySubscribed_ || isAlertDeliverySubscribing_) return then();
    if (!connection_ && !isMockConnected_) connectNow();
    // The flag is set before the request, so a second call made meanwhile returns early.
    isAlertDeliverySubscribing_ = true;
    std::function<void(Continuation<bool>)> attempt = [self = shared_from_this()](Continuation<bool> next) {
        self->flagRequest(P::subscribeToAlertsSelector, std::move(next));
    };
    performWithRetry<bool>(retryAttempts, retryInitialDelay, std::move(attempt),
                           [self = shared_from_this(), then](AsyncResult<bool> result) {
                               if (!result.hasValue()) {
                                   daemonConnectionLog().error("Failed to subscribe to alert delivery: {}",
                                                               describe(result.error()));
                               } else if (result.value()) {
                                   self->isAlertDeliverySubscribed_ = true;
                                   daemonConnectionLog().info("Subscribed to alert delivery");
                               } else {
                                   daemonConnectionLog().error("Alert delivery subscription was rejected by daemon");
                               }
                               // The flag is cleared in every outcome. A failure or rejection
                               // leaves isAlertDeliverySubscribed_ false, so a later call can try
                               // again.
                               self->isAlertDeliverySubscribing_ = false;
                               then();
                           });
}

void AppDaemonConnection::unsubscribeFromAlertsIfNeeded(std::function<void()> then) {
    // With no subscription, nothing is sent, even if a subscription is still under way.
    if (!isAlertDeliverySubscribed_) return then();
    flagRequest(P::unsubscribeFromAlertsSelector, [self = shared_from_this(), then](AsyncResult<bool> result) {
        if (!result.hasValue()) {
            daemonConnectionLog().error("Failed to unsubscribe from alert delivery: {}", describe(result.error()));
        } else {
            // A false reply also clears the flag; only a failed request keeps it set.
            self->isAlertDeliverySubscribed_ = false;
            if (result.value()) {
                daemonConnectionLog().info("Unsubscribed from alert delivery");
            } else {
                daemonConnectionLog().error("Alert delivery unsubscribe returned false");
            }
        }
        then();
    });
}

void AppDaemonConnection::recoverAlertSubscriptionAfterInterruption(std::function<void()> then) {
    const bool wanted = !alertDelegateRegistry_->getActiveDelegates().empty();
    // Both flags are cleared first so that subscribeToAlertsIfNeeded does not skip, even when a
    // subscription was under way before the interruption.
    isAlertDeliverySubscribed_ = false;
    isAlertDeliverySubscribing_ = false;
    if (wanted) return subscribeToAlertsIfNeeded(std::move(then));
    then();
}

} // namespace pellmark
