// System-wide notifications between the programs: a name is posted, and
// every process that registered for it is told on the executor it chose.
// Notifications carry nothing but their name, and repeats posted in quick
// succession may be folded into one delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/concurrency/Executor.hpp"

namespace pellmark {

class NotifyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void()>;

    virtual ~NotificationCenter() = default;

    // Throws NotifyError when the name is not a valid notification name or
    // this process may not post it.
    virtual void post(std::string_view name) = 0;
    // The handler runs on `executor` for every post of the name after this
    // returns, until cancel(); the executor must stay until then. Throws
    // NotifyError for an invalid name or when the notifications cannot be
    // watched.
    virtual Token registerObserver(std::string_view name, Executor& executor, Handler handler) = 0;
    // After this returns the handler is not started again and its executor
    // is not used again. Unknown tokens are ignored.
    virtual void cancel(Token token) = 0;
};

// Names become file names: non-empty, at most 255 bytes, no '/' or NUL,
// not "." or "..". Throws NotifyError otherwise.
void validateNotificationName(std::string_view name);

} // namespace pellmark
