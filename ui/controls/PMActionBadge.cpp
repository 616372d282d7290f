/*
 * Maps access types to the exact strings "READ" and "WRITE" and back, and builds the badge label
 * from that string.
 */
#include "ui/controls/PMActionBadge.hpp"

#include "ui/theme/PMTypography.hpp"

namespace pellmark {

QString rawValue(PMActionType action) {
    // Any value other than read yields "WRITE".
    return action == PMActionType::read ? QStringLiteral("READ") : QStringLiteral("WRITE");
}

std::optional<PMActionType> actionTypeFromRawValue(const QString& raw) {
    // Matching is case-sensitive; any other text, including empty, gives nullopt.
    if (raw == QLatin1String("READ")) return PMActionType::read;
    if (raw == QLatin1String("WRITE")) return PMActionType::write;
    return std::nullopt;
}

PMActionBadge::PMActionBadge(PMActionType action, QWidget* parent)
    : PMLabel(rawValue(action), PMTypography::captionSemibold(), &PMTheme::textSecondary, parent), action_(action) {
    // For example, write gives "Action: WRITE".
    setAccessibleName(QStringLiteral("Action: ") + rawValue(action));
}

} // namespace pellmark
