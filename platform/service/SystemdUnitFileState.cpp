#include "platform/service/SystemdUnitFileState.hpp"

#include <array>
#include <utility>

namespace pellmark {

ServiceRegistrationStatus statusForUnitFileState(std::string_view state) {
    using Status = ServiceRegistrationStatus;
    // "static", "generated" and "transient" units start with the machine
    // or on demand without being enabled; to the application they are
    // there, as an enabled unit is. "indirect" is enabled only through
    // another unit's Also=, which ours never name, so it counts as off.
    static constexpr std::array<std::pair<std::string_view, Status>, 12> table{{
        {"enabled", Status::enabled},
        {"enabled-runtime", Status::enabled},
        {"linked", Status::enabled},
        {"linked-runtime", Status::enabled},
        {"alias", Status::enabled},
        {"static", Status::enabled},
        {"generated", Status::enabled},
        {"transient", Status::enabled},
        {"disabled", Status::notRegistered},
        {"indirect", Status::notRegistered},
        {"masked", Status::requiresApproval},
        {"masked-runtime", Status::requiresApproval},
    }};
    for (const auto& [text, status] : table) {
        if (text == state) return status;
    }
    return Status::unknown;
}

} // namespace pellmark
