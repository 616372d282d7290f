// Which identity an activity event offered for the process behind an alert.
#pragma once

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class AlertProcessIdentityKind { signingIDTeamID, executablePath, unknown };

template <>
struct RawTextEnum<AlertProcessIdentityKind> {
    static constexpr std::string_view typeName = "AlertProcessIdentityKind";
    static constexpr std::array cases{
        std::pair{AlertProcessIdentityKind::signingIDTeamID, std::string_view("signing_id_team_id")},
        std::pair{AlertProcessIdentityKind::executablePath, std::string_view("executable_path")},
        std::pair{AlertProcessIdentityKind::unknown, std::string_view("unknown")},
    };
};

} // namespace pellmark
