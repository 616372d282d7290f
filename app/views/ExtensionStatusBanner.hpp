// The dashboard's banner: an icon, a title and a message on a tint of the
// icon's colour, and one action button. It shows any BannerDisplayable (the
// extension's state or the daemon's); a value that is not visible hides it
// and leaves the last contents in place underneath.
#pragma once

#include "app/lifecycle/BannerDisplayable.hpp"
#include "ui/style/PMThemed.hpp"

#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace pellmark {

class PMFilledButton;
class PMImageView;
class PMLabel;

class ExtensionStatusBanner : public PMThemed<QWidget> {
public:
    static constexpr int iconSide = 24;
    static constexpr double cornerRadius = 8;
    static constexpr double backgroundAlpha = 0.1;

    // Starts hidden, showing the hidden extension state.
    explicit ExtensionStatusBanner(QWidget* parent = nullptr);

    void configure(const BannerDisplayable& displayable);
    const BannerDisplayable& currentDisplayable() const { return currentDisplayable_; }

    // Run by the button while a visible value is shown.
    std::function<void()> onActionTapped;

    // The tint painted behind the contents, resolved for the look in which
    // the visible value was last configured.
    QColor backgroundColor() const { return backgroundColor_; }
    PMImageView* iconView() const { return iconView_; }
    PMLabel* titleLabel() const { return titleLabel_; }
    PMLabel* descriptionLabel() const { return descriptionLabel_; }
    PMFilledButton* actionButton() const { return actionButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The tint and the icon are resolved colours: configure again.
    void appearanceChanged() override;

private:
    void actionTapped();

    BannerDisplayable currentDisplayable_ = display(ExtensionBannerState::hidden);
    QColor backgroundColor_;
    QHBoxLayout* containerLayout_;
    PMImageView* iconView_;
    QVBoxLayout* textStack_;
    PMLabel* titleLabel_;
    PMLabel* descriptionLabel_;
    PMFilledButton* actionButton_;
};

} // namespace pellmark
