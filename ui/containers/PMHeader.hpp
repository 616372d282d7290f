// The main window's 80-point header: the application's icon, a title and
// subtitle, the protection status and a settings button.
#pragma once

#include "ui/controls/PMStatusIndicator.hpp"
#include "ui/style/PMLabel.hpp"

#include <QPixmap>

#include <functional>

namespace pellmark {

class PMIconButton;

struct PMHeaderIdentifiers {
    QString header;
    QString title;
    QString status;
    QString settings;
};

class PMHeader : public PMThemed<QWidget> {
public:
    static constexpr int defaultTopPadding = 28;
    static constexpr int barHeight = 80;
    static constexpr int iconSide = 48;

    PMHeader(const QString& title, const QString& subtitle, const QPixmap& icon = {}, int topPadding = defaultTopPadding,
             const PMHeaderIdentifiers& identifiers = {}, QWidget* parent = nullptr);

    void setStatus(PMStatusIndicatorState state) { statusIndicator_->setState(state); }
    void setProtected(bool isProtected);
    void setTitle(const QString& title) { titleLabel_->setText(title); }
    void setSubtitle(const QString& subtitle) { subtitleLabel_->setText(subtitle); }
    // No picture shows the application's own icon.
    void setIcon(const QPixmap& icon);

    std::function<void()> onSettingsTapped;

    PMStatusIndicator* statusIndicator() const { return statusIndicator_; }
    PMIconButton* settingsButton() const { return settingsButton_; }
    PMLabel* titleLabel() const { return titleLabel_; }
    PMLabel* subtitleLabel() const { return subtitleLabel_; }
    QLabel* iconView() const { return iconView_; }

protected:
    // The application's icon, when shown in its place, is a tinted symbol:
    // tinted again for the new look or theme.
    void appearanceChanged() override;

private:
    void showIcon();

    QPixmap icon_;
    QLabel* iconView_;
    PMLabel* titleLabel_;
    PMLabel* subtitleLabel_;
    PMStatusIndicator* statusIndicator_;
    PMIconButton* settingsButton_;
};

// The application's icon as the header and rows show it when given none
// (the kit's shield in the accent, for `widget`'s look, without one).
QPixmap applicationIcon(int side, const QWidget* widget = nullptr);

} // namespace pellmark
