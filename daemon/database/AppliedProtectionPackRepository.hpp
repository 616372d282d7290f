// The record of which protection packs are applied to which materialised
// targets (`applied_protection_packs`): listed, found, inserted, deleted;
// never changed. A pack and target can be stored once (unique index); a
// second insert fails with the database's uniqueness message. No state of
// its own; copies are interchangeable. Logs nothing.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/policy/AppliedProtectionPack.hpp"
#include "daemon/database/DatabaseManager.hpp"

namespace pellmark {

class AppliedProtectionPackRepository {
public:
    explicit AppliedProtectionPackRepository(std::shared_ptr<DatabaseManager> databaseManager);

    // Oldest application first; packs applied at the same instant by pack
    // identifier (byte order).
    std::vector<AppliedProtectionPack> fetchAll() const;
    std::optional<AppliedProtectionPack> fetch(const UUID& id) const;
    void insert(const AppliedProtectionPack& pack) const;
    // Whether a row was deleted.
    bool deletePack(const UUID& id) const;

private:
    std::shared_ptr<DatabaseManager> databaseManager_;
};

} // namespace pellmark
