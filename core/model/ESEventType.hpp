// The kinds of event the extension answers. The numbers are stored with
// every activity row and exchanged between the programs: never renumber.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "foundation/coding/Codable.hpp"
#include "core/model/FileOperation.hpp"

namespace pellmark {

enum class ESEventType {
    authOpen = 0,
    authExec = 1,
    notifyWrite = 2,
    authUnlink = 3,
    authRename = 4,
    authSuspendDenied = 5,
};

template <>
struct RawIntEnum<ESEventType> {
    static constexpr std::string_view typeName = "ESEventType";
    static constexpr std::array cases{
        std::pair{ESEventType::authOpen, std::int64_t{0}},    std::pair{ESEventType::authExec, std::int64_t{1}},
        std::pair{ESEventType::notifyWrite, std::int64_t{2}}, std::pair{ESEventType::authUnlink, std::int64_t{3}},
        std::pair{ESEventType::authRename, std::int64_t{4}},  std::pair{ESEventType::authSuspendDenied, std::int64_t{5}},
    };
};

// The event-type text of the per-day statistics ("AUTH_OPEN", ...).
std::string_view technicalName(ESEventType type);
std::string_view displayName(ESEventType type);
// `read` for an open, `write` for everything else.
FileOperation fileOperation(ESEventType type);

} // namespace pellmark
