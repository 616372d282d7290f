// A rounded search field with a magnifier before the text (4 points from
// it) and a clear button after it while there is text. onSearch hears the
// text on every user edit, on a click of the clear button and on Escape,
// which clears; text set in code is silent.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QLineEdit>

#include <functional>

namespace pellmark {

class PMSearchField : public PMThemed<QLineEdit> {
public:
    static constexpr int iconSide = 14;
    static constexpr int iconInset = 8;
    static constexpr int iconTextGap = 4;

    explicit PMSearchField(const QString& placeholder, const QString& accessibilityIdentifier = {},
                           QWidget* parent = nullptr);

    std::function<void(const QString&)> onSearch;

    // Where the magnifier and the clear button are painted.
    QRect searchButtonRect() const;
    QRect cancelButtonRect() const;
    bool showsCancelButton() const { return !text().isEmpty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void appearanceChanged() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void recolour();
    void layoutText();
    void clearByUser();
};

} // namespace pellmark
