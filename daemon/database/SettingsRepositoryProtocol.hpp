// A store of the daemon's settings: one JSON text per SettingKey. The typed
// get and set are written once here over the stored text, so every store
// (and every fake) reads and writes values the same way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coding/JsonCoding.hpp"
#include "core/model/DatabaseRecoveryInfo.hpp"
#include "core/policy/SettingKey.hpp"
#include "foundation/text/Utf8.hpp"
#include "core/model/PellmarkConstants.hpp"

namespace pellmark {

class SettingsRepositoryProtocol {
public:
    virtual ~SettingsRepositoryProtocol() = default;

    // The stored JSON text of a key, or nothing when it has no row.
    virtual std::optional<std::string> storedValue(SettingKey key) = 0;
    // Writes the row of a key: exactly this text and the current time.
    virtual void storeValue(SettingKey key, const std::string& jsonText) = 0;
    // Several values at once. The database store writes them in one
    // transaction (all or none); this default writes them one by one.
    virtual void storeValues(const std::vector<std::pair<SettingKey, std::string>>& values) {
        for (const auto& [key, jsonText] : values) storeValue(key, jsonText);
    }
    // Removing a key without a row succeeds.
    virtual void remove(SettingKey key) = 0;
    // Every row whose key is a known key, with its JSON text undecoded.
    virtual std::map<SettingKey, std::string> allSettings() = 0;
    // The notice of the last database recovery, or nothing.
    virtual std::optional<DatabaseRecoveryInfo> recoveryInfo() = 0;
    // Marks the current notice as seen.
    virtual void acknowledgeRecovery() = 0;

    // The stored value decoded as T; nothing when there is no row or the
    // text does not decode as T (logged). Store failures are thrown.
    template <class T>
    std::optional<T> get(SettingKey key) {
        const auto text = storedValue(key);
        if (!text) return std::nullopt;
        const auto& log = PellmarkConstants::logger("settings");
        if (!isValidUtf8(*text)) {
            log.error("Setting {} has invalid UTF-8 value", rawValue(key));
            return std::nullopt;
        }
        try {
            return json::decode<T>(*text);
        } catch (const std::exception& error) {
            log.debug("Setting {} decode failed: {}", rawValue(key), error.what());
            return std::nullopt;
        }
    }

    // Stores the value's JSON form; an encoding error is thrown unchanged
    // and nothing is written.
    template <class T>
    void set(SettingKey key, const T& value) {
        storeValue(key, json::encode(value));
    }
};

} // namespace pellmark
