// Waiting in a test for a service registration's completion: the backend
// posts it to a manual executor, which the test's thread drives until the
// completion has run.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "platform/dispatch/ManualExecutor.hpp"
#include "platform/service/ServiceRegistration.hpp"
#include "support/AsyncTestSupport.hpp"

namespace pellmark::testing {

// What a call ended with: "ok", or the error's kind and text.
struct CallOutcome {
    std::string text;
    std::string command;
    bool operator==(const CallOutcome&) const = default;
};

inline CallOutcome outcomeOf(std::exception_ptr error) {
    if (!error) return {"ok", ""};
    try {
        std::rethrow_exception(error);
    } catch (const ServiceRegistrationError& failure) {
        const char* kinds[] = {"failed", "approvalRequired", "notFound"};
        return {std::string(kinds[static_cast<int>(failure.kind())]) + ": " + failure.what(), failure.command()};
    } catch (const std::exception& failure) {
        return {std::string("other: ") + failure.what(), ""};
    }
}

template <class Call>
CallOutcome await(ManualExecutor& executor, Call call) {
    std::optional<CallOutcome> outcome;
    call([&](std::exception_ptr error) { outcome = outcomeOf(error); });
    eventually([&] {
        executor.runUntilIdle();
        return outcome.has_value();
    });
    return outcome.value_or(CallOutcome{"no completion", ""});
}

inline std::optional<ServiceRegistrationStatus> awaitStatus(ManualExecutor& executor, ServiceRegistration& service) {
    std::optional<AsyncResult<ServiceRegistrationStatus>> result;
    service.status([&](AsyncResult<ServiceRegistrationStatus> value) { result = value; });
    eventually([&] {
        executor.runUntilIdle();
        return result.has_value();
    });
    if (!result || !result->hasValue()) return std::nullopt;
    return result->value();
}

} // namespace pellmark::testing
