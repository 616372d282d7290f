// A rounded tag with short text, coloured by its style: allowed, blocked,
// pending, neutral. Grows with its text.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QWidget>

namespace pellmark {

enum class PMBadgeStyle { allowed, blocked, pending, neutral };

class PMBadge : public PMThemed<QWidget> {
public:
    PMBadge(const QString& text, PMBadgeStyle style, const QString& accessibilityIdentifier = {},
            QWidget* parent = nullptr);

    using QWidget::update;
    void update(const QString& text, PMBadgeStyle style);
    QString text() const { return text_; }
    PMBadgeStyle style() const { return style_; }

    // The fill and text as painted now (the fill deepened where the text
    // would not be readable on the theme's colour).
    QColor fillColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    PMBadgeStyle style_;
};

} // namespace pellmark
