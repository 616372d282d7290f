// The primary action: a solid fill (the accent unless the owner picks
// another colour or theme slot) with a white title.
#pragma once

#include "ui/controls/PMButtonBase.hpp"

#include <optional>

namespace pellmark {

class PMFilledButton : public PMTextButton {
public:
    explicit PMFilledButton(const QString& title, std::optional<PMColor> color = std::nullopt,
                            const QString& accessibilityIdentifier = {}, QWidget* parent = nullptr);
    // Filled with a slot of whichever theme is current when it paints.
    PMFilledButton(const QString& title, PMThemeSlot slot, const QString& accessibilityIdentifier = {},
                   QWidget* parent = nullptr);

    PMColor buttonColor() const;

    QColor backgroundColor() const override;
    QColor titleColor() const override;

private:
    std::optional<PMColor> storedColor_;
    PMThemeSlot slot_ = &PMTheme::accent;
};

// A solid fill in the danger colour with a white title, for actions that
// block, remove or uninstall.
class PMDestructiveButton : public PMTextButton {
public:
    explicit PMDestructiveButton(const QString& title, const QString& accessibilityIdentifier = {},
                                 QWidget* parent = nullptr);

    QColor backgroundColor() const override;
    QColor titleColor() const override;
};

} // namespace pellmark
