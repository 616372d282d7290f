// The daemon's database file as the end-to-end tests see it: through
// connections of their own, opened for each look and closed after it, so
// the test holds nothing across a restart or a kill of the daemon. Rules go
// in with plain SQL, as a person at a terminal would write them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/model/ActivityEvent.hpp"

namespace pellmark::testing {

// One row of activity_events with its process path; the texts are the
// stored bytes.
struct StoredActivity {
    std::string targetPath;
    std::string processPath;
    std::int64_t decision = 0;
    std::int64_t decisionSourceType = 0;
    std::optional<std::string> ruleId;
};

struct StoredCounts {
    std::int64_t blocked = 0;
    std::int64_t allowed = 0;
    std::int64_t total = 0;

    bool operator==(const StoredCounts&) const = default;
};

inline void PrintTo(const StoredCounts& counts, std::ostream* out) {
    *out << "blocked " << counts.blocked << ", allowed " << counts.allowed << ", total " << counts.total;
}

struct StoredProfile {
    std::string identityTier;
    std::string identityValue;
    StoredCounts counts;
};

// One alert group with the occurrences recorded for it.
struct StoredAlertGroup {
    std::string id;
    std::string identityKind;
    std::string identityValue;
    std::int64_t occurrences = 0;
    // Summed over the group's occurrences.
    std::int64_t repeats = 0;
};

struct StoredWebhookDelivery {
    std::string id;
    std::string occurrenceId;
    std::string status;
    std::int64_t attempts = 0;
};

class DaemonDatabaseFile {
public:
    // The database under the runtime root `root`, where the daemon keeps it.
    explicit DaemonDatabaseFile(const std::string& root);

    const std::string& path() const { return path_; }
    // Brings the file to the state a first start of the daemon leaves it
    // in (folder, schema, first rows), without starting the daemon.
    void create() const;
    // Stores a rule that denies every process every access to `target`
    // (matched as a glob) and returns its id.
    std::string insertDenyRule(const std::string& target) const;
    // Stores a rule that allows the program at `processPath` every access
    // to `target`; its id. The test program is no signed code, so without
    // one the default for untrusted programs refuses its opens.
    // Stores a rule that defers every process's access to `target`,
    // refusing it meanwhile, and returns its id.
    std::string insertDeferredDenyRule(const std::string& target) const;
    std::string insertAllowRule(const std::string& target, const std::string& processPath) const;
    // A deny rule like insertDenyRule's whose hits raise alerts.
    std::string insertAlertingDenyRule(const std::string& target) const;
    // An enabled webhook sink.
    void insertWebhookSink(const std::string& endpointURL, const std::string& secret) const;
    // Silences every rule's alerts for one process identity.
    void suppressAlertsOf(const std::string& identityKind, const std::string& identityValue) const;

    // Stores the events through the daemon's own activity store, as its
    // writer would; for a daemon not yet started.
    void insertActivity(const std::vector<ActivityEvent>& events) const;

    std::vector<StoredAlertGroup> alertGroups() const;
    std::vector<StoredWebhookDelivery> webhookDeliveries() const;

    std::vector<StoredActivity> activity() const;
    // The first stored event of `processPath` on `targetPath`, if any yet.
    std::optional<StoredActivity> firstActivity(const std::string& processPath, const std::string& targetPath) const;
    // How many activity rows have a target that starts with `prefix`.
    std::int64_t activityCountUnder(const std::string& prefix) const;
    // The counts of the open events of `processPath` in daily_stats.
    std::optional<StoredCounts> dailyOpenCounts(const std::string& processPath) const;
    std::vector<StoredProfile> profiles() const;
    // How many rows of `table` satisfy the SQL condition `where` (the
    // tests' own text).
    std::int64_t countRows(const std::string& table, const std::string& where) const;
    // The files the database's recovery set aside ("*.quarantined.*").
    std::vector<std::string> quarantinedFiles() const;

private:
    std::string insertRule(const std::string& target, const std::string& action, const std::string& processPath,
                           const std::string& alertMode = "none") const;

    std::string path_;
};

} // namespace pellmark::testing
