// An in-process notification center for tests of the programs' own logic:
// posts reach the observers of this object only, and it records them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/notify/NotificationCenter.hpp"
#include "platform/notify/ObserverRegistry.hpp"

namespace pellmark {

class FakeNotificationCenter final : public NotificationCenter {
public:
    void post(std::string_view name) override;
    Token registerObserver(std::string_view name, Executor& executor, Handler handler) override;
    void cancel(Token token) override;

    std::vector<std::string> posted() const;

private:
    ObserverRegistry observers_;
    mutable std::mutex mutex_;
    std::vector<std::string> posted_; // guarded by mutex_
};

} // namespace pellmark
