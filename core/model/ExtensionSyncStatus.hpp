// The daemon's view of its link to the extension, handed to the application
// as raw text.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class ExtensionSyncStatus { disconnected, connected, synced };

template <>
struct RawTextEnum<ExtensionSyncStatus> {
    static constexpr std::string_view typeName = "ExtensionSyncStatus";
    static constexpr std::array cases{
        std::pair{ExtensionSyncStatus::disconnected, std::string_view("disconnected")},
        std::pair{ExtensionSyncStatus::connected, std::string_view("connected")},
        std::pair{ExtensionSyncStatus::synced, std::string_view("synced")},
    };
};

} // namespace pellmark
