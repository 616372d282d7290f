// A picture in a box: drawn centred at its own size, scaled down
// proportionally when it does not fit, never enlarged.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QPixmap>

namespace pellmark {

class PMImageView : public PMThemed<QWidget> {
public:
    explicit PMImageView(QWidget* parent = nullptr);

    const QPixmap& pixmap() const { return pixmap_; }
    // A null pixmap shows nothing.
    void setPixmap(const QPixmap& pixmap);
    // Where the picture lands inside the view now.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pixmap_;
};

} // namespace pellmark
