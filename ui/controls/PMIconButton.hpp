// A 28 x 28 image-only button (a kit symbol, or any picture) tinted in the
// secondary text colour, darker under the pointer.
#pragma once

#include "ui/controls/PMButtonBase.hpp"

#include <QPixmap>

namespace pellmark {

class PMIconButton : public PMButtonBase {
public:
    static constexpr int side = 28;
    static constexpr int imageSide = 16;

    PMIconButton(const QString& symbolName, const QString& accessibilityLabel, const QString& accessibilityIdentifier = {},
                 QWidget* parent = nullptr);
    PMIconButton(const QPixmap& image, const QString& accessibilityLabel, const QString& accessibilityIdentifier = {},
                 QWidget* parent = nullptr);

    bool hasImage() const { return !symbolName_.isEmpty() || !image_.isNull(); }
    QColor backgroundColor() const;
    QColor tintColor() const;

    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PMIconButton(const QString& accessibilityLabel, const QString& accessibilityIdentifier, QWidget* parent);

    QString symbolName_;
    QPixmap image_;
};

} // namespace pellmark
