// A service registration for the lifecycle tests: records each call and
// completes it on the test's executor with the outcome the test set.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "foundation/concurrency/Executor.hpp"
#include "platform/service/ServiceRegistration.hpp"

namespace pellmark::testing {

class FakeServiceRegistration final : public ServiceRegistration {
public:
    FakeServiceRegistration(std::string name, Executor& executor) : name_(std::move(name)), executor_(executor) {}

    const std::string& serviceName() const override { return name_; }
    void status(StatusCompletion done) override {
        calls.push_back("status");
        executor_.post([this, done] { done(AsyncResult<ServiceRegistrationStatus>::success(currentStatus)); });
    }
    void registerService(Completion done) override { complete("register", done, ServiceRegistrationStatus::enabled); }
    void unregisterService(Completion done) override {
        complete("unregister", done, ServiceRegistrationStatus::notRegistered);
    }
    void restartService(Completion done) override { complete("restart", done, currentStatus); }

    ServiceRegistrationStatus currentStatus = ServiceRegistrationStatus::notRegistered;
    // The error the next calls fail with; none for success.
    std::exception_ptr failure;
    std::vector<std::string> calls;
    // While set, register, unregister and restart wait for release().
    bool hold = false;
    void release() {
        for (auto& completion : held_) executor_.post(std::move(completion));
        held_.clear();
    }

private:
    void complete(const char* call, Completion done, ServiceRegistrationStatus after) {
        calls.push_back(call);
        std::function<void()> completion = [this, done, after] {
            if (!failure) currentStatus = after;
            done(failure);
        };
        if (hold) {
            held_.push_back(std::move(completion));
        } else {
            executor_.post(std::move(completion));
        }
    }

    std::string name_;
    Executor& executor_;
    std::vector<std::function<void()>> held_;
};

} // namespace pellmark::testing
