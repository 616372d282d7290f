// One file-access event as a row: the application's icon, "app → path",
// a subtitle, and on the right either Allow and Block buttons (a pending
// decision) or a status badge.
#pragma once

#include "ui/style/PMLabel.hpp"

#include <QPixmap>

#include <functional>

class QHBoxLayout;

namespace pellmark {

class PMFilledButton;
class PMDestructiveButton;

class PMActivityRow : public PMThemed<QWidget> {
public:
    enum class Status { allowed, blocked, pending };

    static constexpr int minimumRowHeight = 64;
    static constexpr int iconSide = 40;

    PMActivityRow(const QPixmap& icon, const QString& appName, const QString& filePath, const QString& subtitle,
                  QWidget* parent = nullptr);

    void update(const QPixmap& icon, const QString& appName, const QString& filePath, const QString& subtitle);
    using QWidget::update;
    void showPendingActions(std::function<void()> onAllow, std::function<void()> onBlock);
    void showStatus(Status status);

    std::function<void()> onAllow;
    std::function<void()> onBlock;

    QLabel* titleLabel() const { return titleLabel_; }
    QWidget* actionsContainer() const { return actionsContainer_; }

protected:
    void appearanceChanged() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildTitle();
    void clearActions();

    QLabel* iconView_;
    PMThemed<QLabel>* titleLabel_;
    PMLabel* subtitleLabel_;
    QWidget* actionsContainer_;
    QHBoxLayout* actionsLayout_;
    QString appName_;
    QString filePath_;
};

} // namespace pellmark
