// Notifications as files: one file per name in <runtime dir>/notify/.
// Posting opens the file for writing, writes the poster's pid and closes it;
// observers watch the directory with inotify and take every close after a
// write as one post. Who may post a name is decided by its file's mode and
// owner (preparePosting), so the kernel, not the observer, checks posters;
// a name nobody prepared can only be posted by whoever may create files in
// the directory, and its file then belongs to that poster alone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <sys/types.h>

#include "platform/notify/NotificationCenter.hpp"

namespace pellmark {

class EventLoop;

class RealNotificationCenter final : public NotificationCenter {
public:
    // `ioLoop` runs the directory watch (not the handlers).
    explicit RealNotificationCenter(EventLoop& ioLoop,
                                    std::filesystem::path directory = defaultDirectory());
    ~RealNotificationCenter() override;
    RealNotificationCenter(const RealNotificationCenter&) = delete;
    RealNotificationCenter& operator=(const RealNotificationCenter&) = delete;

    // <runtime dir>/notify
    static std::filesystem::path defaultDirectory();

    void post(std::string_view name) override;
    Token registerObserver(std::string_view name, Executor& executor, Handler handler) override;
    void cancel(Token token) override;

    // Makes the name's file belong to this process's user, with `mode` (and
    // `group`): 0644 lets only this user post (root for a root-only name),
    // 0660 with a group lets that group post too. A file someone else made
    // is replaced. Throws NotifyError.
    void preparePosting(std::string_view name, mode_t mode, std::optional<gid_t> group = std::nullopt);

    const std::filesystem::path& directory() const { return directory_; }

private:
    struct Watcher;

    std::filesystem::path directory_;
    std::shared_ptr<Watcher> watcher_;
};

} // namespace pellmark
