// Where one webhook delivery stands. The raw texts are also what the daemon
// keeps in its deliveries table.
#pragma once

#include "foundation/coding/Codable.hpp"

namespace pellmark {

enum class AlertWebhookDeliveryStatus { pending, succeeded, failed };

template <>
struct RawTextEnum<AlertWebhookDeliveryStatus> {
    static constexpr std::string_view typeName = "AlertWebhookDeliveryStatus";
    static constexpr std::array cases{
        std::pair{AlertWebhookDeliveryStatus::pending, std::string_view("pending")},
        std::pair{AlertWebhookDeliveryStatus::succeeded, std::string_view("succeeded")},
        std::pair{AlertWebhookDeliveryStatus::failed, std::string_view("failed")},
    };
};

} // namespace pellmark
