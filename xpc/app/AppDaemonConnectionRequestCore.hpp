// The request core of AppDaemonConnection, shared by the files that make
// its operations: one request turned into one completion with a time
// limit, the retry wrapper, and the frame of a typed operation. Included
// only by the connection's own sources.
#pragma once

#include <atomic>
#include <stdexcept>
#include <stop_token>

#include "core/model/PellmarkConstants.hpp"
#include "xpc/app/AppDaemonConnection.hpp"
#include "xpc/app/DaemonReplyErrors.hpp"

namespace pellmark {

// Every log line in these sources goes through this one logger category.
inline const log::Logger& daemonConnectionLog() { return PellmarkConstants::logger("app-daemon-connection"); }

// One instance is shared by all attempts of a retried operation and is kept alive only by the
// lambdas that capture it; attempt counts from 1.
template <class T>
struct AppDaemonConnection::RetryState {
    int maxAttempts = 1;
    int attempt = 1;
    // The wait before the next attempt. retryAttempt doubles it after each retryable failure, so
    // an initial 100 ms gives waits of 100, 200 and 400 ms.
    Duration delay{};
    std::function<void(Continuation<T>)> operation;
    Continuation<T> done;
};

// Each call gets a fresh id in the storage table. The time limit, the proxy's error handler or the
// reply can each resume that id, and whichever comes first decides the result. The caller's
// continuation is always posted onto the actor, never run inline.
template <class T>
void AppDaemonConnection::performTypedRequest(const std::shared_ptr<PendingCallStorage<T>>& storage,
                                              std::string_view selector, IpcArguments arguments,
                                              ReplyAdapter<T> adapter, Continuation<T> done, ErrorMapper mapError) {
    const UUID id = UUID::random();
    // Registered before anything can answer: the caller resumes on the
    // actor whichever completion wins.
    storage->registerCall(id, [&actor = actor_, done = std::move(done)](AsyncResult<T> result) {
        actor.post([done, result = std::move(result)] { done(result); });
    });
    // Shared with the time limit, so a call that already finished skips the timeout log and
    // failure. Only complete() sets it.
    auto completed = std::make_shared<std::atomic<bool>>(false);
    const std::string timeoutText = durationText(requestTimeout_);
    // The storage is held weakly, so a pending time limit does not keep the call table alive; if
    // the table is gone, the timeout only logs.
    actor_.postAfter(requestTimeout_, [weak = std::weak_ptr<PendingCallStorage<T>>(storage), id, completed,
                                       timeoutText] {
        // The call's own completion cancels its time limit; a bulk failure
        // does not, and the time limit then finds nothing to resume.
        if (completed->load()) return;
        daemonConnectionLog().error("Daemon request timed out after {}", timeoutText);
        if (const auto table = weak.lock()) {
            table->resume(id, AsyncResult<T>::failure(std::make_exception_ptr(
                                  DaemonError::connectionFailed(std::string(requestTimedOutPrefix) + timeoutText))));
        }
    });
    auto complete = [storage, id, completed](AsyncResult<T> result) {
        completed->store(true);
        storage->resume(id, std::move(result));
    };
    if (mockProxy_) {
        // An injected proxy's errors reach the caller as they are.
        mockProxy_->call(selector, std::move(arguments), [adapter, complete](IpcArguments reply) {
            complete(adapter(std::move(reply)));
        });
        return;
    }
    // The connection is made lazily by the first request that needs it; if that fails, the request
    // fails at once without being sent.
    if (!connection_) connectNow();
    if (!connection_) {
        complete(AsyncResult<T>::failure(
            std::make_exception_ptr(DaemonError::connectionFailed("Failed to establish connection"))));
        return;
    }
    // The transport's own limit only clears its table of a call that never
    // ends; the call's time limit above always comes first.
    const auto transportLimit = std::chrono::duration_cast<std::chrono::milliseconds>(requestTimeout_ * 2) +
                                std::chrono::milliseconds(1);
    // With a 10 s request limit the transport limit is 20001 ms. A transport error becomes
    // connectionFailed carrying the error's text, without passing through mapError.
    const RemoteProxy proxy = connection_
                                  ->remoteProxy([complete](const IpcError& error) {
                                      complete(AsyncResult<T>::failure(
                                          std::make_exception_ptr(DaemonError::connectionFailed(error.what()))));
                                  })
                                  .withTimeout(transportLimit);
    proxy.call(std::string(selector), std::move(arguments), [adapter, complete, mapError](IpcArguments reply) {
        auto result = adapter(std::move(reply));
        // Only failures go through mapError, which request() sets to mapReplyError when the caller
        // gives none.
        if (!result.hasValue()) result = AsyncResult<T>::failure(std::make_exception_ptr(mapError(result.error())));
        complete(std::move(result));
    });
}

template <class T>
void AppDaemonConnection::performWithRetry(int maxAttempts, Duration initialDelay,
                                           std::function<void(Continuation<T>)> operation, Continuation<T> done) {
    // This throws to the caller before any attempt starts, and done is never called.
    if (maxAttempts <= 0) throw std::invalid_argument("maxAttempts must be above zero");
    auto state = std::make_shared<RetryState<T>>();
    state->maxAttempts = maxAttempts;
    state->delay = initialDelay;
    state->operation = std::move(operation);
    state->done = std::move(done);
    retryAttempt(std::move(state));
}

template <class T>
void AppDaemonConnection::retryAttempt(std::shared_ptr<RetryState<T>> state) {
    state->operation([self = shared_from_this(), state](AsyncResult<T> result) {
        // A failure is retried only if isRetryableXPCError accepts it and attempts remain. With
        // maxAttempts 3, the third failure goes to done unchanged.
        if (result.hasValue() || !isRetryableXPCError(result.error()) || state->attempt >= state->maxAttempts) {
            state->done(std::move(result));
            return;
        }
        daemonConnectionLog().debug("XPC attempt {} failed, retrying in {}", state->attempt,
                                    durationText(state->delay));
        // The delay is taken before it doubles, so the first wait equals initialDelay.
        const Duration delay = state->delay;
        state->delay *= 2;
        state->attempt += 1;
        // A sleep that fails (cancelled included) only shortens the wait.
        self->retrySleeper_->sleep(delay, std::stop_token{}, [self, state](std::exception_ptr) {
            // The sleeper's callback re-enters through the actor, so every attempt starts on the
            // actor like the first.
            self->actor_.post([self, state] { self->retryAttempt(state); });
        });
    });
}

template <class R>
void AppDaemonConnection::deliver(DaemonCompletion<R> done, AsyncResult<R> result) {
    // Results are posted to main_ and never run inline, so even an immediate failure reaches done
    // on the main executor.
    main_.post([done = std::move(done), result = std::move(result)] { done(result); });
}

template <class T, class R>
void AppDaemonConnection::request(const std::shared_ptr<PendingCallStorage<T>>& storage, std::string_view selector,
                                  std::function<IpcArguments()> arguments, ReplyAdapter<T> adapter,
                                  std::function<R(T)> produce, DaemonCompletion<R> done, bool retried,
                                  ErrorMapper mapError) {
    // All of the request's work, including building the arguments, runs on the actor.
    actor_.post([self = shared_from_this(), storage, selector, arguments = std::move(arguments),
                 adapter = std::move(adapter), produce = std::move(produce), done = std::move(done), retried,
                 mapError] {
        IpcArguments built;
        try {
            // The arguments are built once per request. An encoding error reaches done as it was
            // thrown, with no retry.
            built = arguments();
        } catch (...) {
            // Nothing is sent and no call is registered.
            self->deliver(done, AsyncResult<R>::failure(std::current_exception()));
            return;
        }
        // produce turns the wire type T into the caller's R, and a throw from produce becomes the
        // failure.
        Continuation<T> finish = [self, produce, done](AsyncResult<T> result) {
            if (!result.hasValue()) {
                self->deliver(done, AsyncResult<R>::failure(result.error()));
                return;
            }
            try {
                self->deliver(done, AsyncResult<R>::success(produce(result.value())));
            } catch (...) {
                self->deliver(done, AsyncResult<R>::failure(std::current_exception()));
            }
        };
        // built is captured by copy, so every retry sends the same arguments.
        std::function<void(Continuation<T>)> send = [self, storage, selector, built, adapter,
                                                     mapError](Continuation<T> next) {
            self->performTypedRequest<T>(storage, selector, built, adapter, std::move(next),
                                         mapError ? mapError : &mapReplyError);
        };
        // Only requests marked as retried go through performWithRetry; the rest get a single
        // attempt.
        if (retried) {
            self->performWithRetry<T>(retryAttempts, retryInitialDelay, std::move(send), std::move(finish));
        } else {
            send(std::move(finish));
        }
    });
}

} // namespace pellmark
