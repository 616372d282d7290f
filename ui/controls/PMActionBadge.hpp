// A plain caption naming the access type: "READ" or "WRITE".
#pragma once

#include "ui/style/PMLabel.hpp"

#include <optional>

namespace pellmark {

enum class PMActionType { read, write };

QString rawValue(PMActionType action);
// "READ" or "WRITE", exactly ("read" is no action type).
std::optional<PMActionType> actionTypeFromRawValue(const QString& raw);

class PMActionBadge : public PMLabel {
public:
    explicit PMActionBadge(PMActionType action, QWidget* parent = nullptr);
    PMActionType action() const { return action_; }

private:
    PMActionType action_;
};

} // namespace pellmark
