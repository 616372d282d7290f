// A 56-point action bar: a left and a right group of outline buttons over
// the secondary background, under a one-point line.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <functional>

class QHBoxLayout;

namespace pellmark {

class PMOutlineButton;

class PMFooter : public PMThemed<QWidget> {
public:
    static constexpr int barHeight = 56;

    explicit PMFooter(QWidget* parent = nullptr);

    // Replaces the whole group by one button whose press calls `action`.
    void setLeftButton(const QString& title, const QString& symbolName, std::function<void()> action);
    void setRightButton(const QString& title, const QString& symbolName, std::function<void()> action);
    // Appends a button the caller wires itself.
    PMOutlineButton* addLeftButton(const QString& title, const QString& symbolName = {});
    PMOutlineButton* addRightButton(const QString& title, const QString& symbolName = {});

    std::function<void()> onLeftButtonTapped;
    std::function<void()> onRightButtonTapped;

    QList<PMOutlineButton*> leftButtons() const;
    QList<PMOutlineButton*> rightButtons() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PMOutlineButton* makeButton(const QString& title, const QString& symbolName, QWidget* group);
    static void clear(QWidget* group);

    QWidget* leftContainer_;
    QWidget* rightContainer_;
};

} // namespace pellmark
