// The daemon's settings in the `settings` table. It knows no defaults: a key
// without a row reads as nothing and each caller applies its own.
#pragma once

#include <memory>

#include "daemon/database/DatabaseManager.hpp"
#include "daemon/database/SettingsRepositoryProtocol.hpp"

namespace pellmark {

class SettingsRepository final : public SettingsRepositoryProtocol {
public:
    explicit SettingsRepository(std::shared_ptr<DatabaseManager> databaseManager);

    std::optional<std::string> storedValue(SettingKey key) override;
    void storeValue(SettingKey key, const std::string& jsonText) override;
    void storeValues(const std::vector<std::pair<SettingKey, std::string>>& values) override;
    void remove(SettingKey key) override;
    std::map<SettingKey, std::string> allSettings() override;
    // Nothing while "last_recovery_at" is absent or empty; pending until
    // "last_recovery_acknowledged_at" holds the same text.
    std::optional<DatabaseRecoveryInfo> recoveryInfo() override;
    void acknowledgeRecovery() override;

private:
    std::shared_ptr<DatabaseManager> databaseManager_;
};

} // namespace pellmark
