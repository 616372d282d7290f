// A rounded card with a soft shadow that hosts content in an inner content
// widget inset by a padding; it lightens under the pointer unless the
// owner turns that off.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QWidget>

namespace pellmark {

class PMCard : public PMThemed<QWidget> {
public:
    static constexpr double cornerRadius = 8;

    explicit PMCard(int padding = 16, QWidget* parent = nullptr);

    QWidget* contentView() const { return contentView_; }
    // Content goes into the content widget (into its layout when it has one).
    void addSubview(QWidget* view);

    bool showsHoverEffect() const { return showsHoverEffect_; }
    void setShowsHoverEffect(bool shows) { showsHoverEffect_ = shows; }
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* contentView_;
    bool showsHoverEffect_ = true;
};

// The body of a card painted in `fill`: a hairline shadow under it and a
// faint outline that keeps its edge visible on dark backgrounds.
void paintCardSurface(QPainter& painter, const QWidget& widget, const QColor& fill, double radius);

} // namespace pellmark
