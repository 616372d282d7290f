// The secondary action: no fill, a 1-point border; border, title and an
// optional leading symbol share one colour (secondary text by default).
#pragma once

#include "ui/controls/PMButtonBase.hpp"

#include <optional>

namespace pellmark {

class PMOutlineButton : public PMTextButton {
public:
    explicit PMOutlineButton(const QString& title, std::optional<PMColor> borderColor = std::nullopt,
                             const QString& accessibilityIdentifier = {}, QWidget* parent = nullptr);
    // With a leading symbol (an unknown name shows the title alone).
    PMOutlineButton(const QString& title, const QString& symbolName, std::optional<PMColor> borderColor,
                    QWidget* parent = nullptr);

    QString symbolName() const { return symbol(); }

    QColor backgroundColor() const override;
    QColor titleColor() const override;
    std::optional<QColor> borderColor() const override;
    QColor focusRingColor() const override { return color(&PMTheme::controlBorderFocused); }

private:
    // Secondary text of the current theme when none was given.
    PMColor lineColor() const;

    std::optional<PMColor> borderColor_;
};

} // namespace pellmark
