/*
 * Checks where PMImageView draws its picture inside a fixed 24 by 24 box. Smaller pictures keep
 * their size and are centred, larger ones shrink on their limiting side, and with no picture the
 * rect is empty.
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/controls/PMImageView.hpp"

namespace pellmark::test {
namespace {

class ImageViewTest : public KitTest {};

// Makes a black pixmap of the given size in points: pixels are width × ratio, and the device pixel
// ratio is set so picture(16, 16, 2.0) is 32 by 32 pixels yet 16 by 16 points.
QPixmap picture(int width, int height, qreal ratio = 1.0) {
    QPixmap pixmap(static_cast<int>(width * ratio), static_cast<int>(height * ratio));
    pixmap.fill(Qt::black);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// A 24-point box: smaller pictures keep their size, centred; larger ones
// shrink to fit, keeping their proportions.
TEST_F(ImageViewTest, CentresAndScalesDownNeverUp) {
    // Worked cases: 48 by 24 halves to 24 by 12, with top (24 − 12) / 2 = 6; 10 by 36 scales by
    // 24/36 to a width of about 6.67, with left (24 − 6.67) / 2 ≈ 8.67.
    const struct {
        const char* name;
        QPixmap pixmap;
        QRectF expected;
    } cases[] = {
        {"smaller", picture(16, 16), QRectF(4, 4, 16, 16)},
        {"smaller on a scaled screen", picture(16, 16, 2.0), QRectF(4, 4, 16, 16)},
        {"exactly", picture(24, 24), QRectF(0, 0, 24, 24)},
        {"larger", picture(48, 48), QRectF(0, 0, 24, 24)},
        {"wide", picture(48, 24), QRectF(0, 6, 24, 12)},
        {"tall and narrow", picture(10, 36), QRectF((24 - 240.0 / 36) / 2, 0, 240.0 / 36, 24)},
        {"none", QPixmap(), QRectF()},
    };
    PMImageView view;
    view.setFixedSize(24, 24);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.setPixmap(c.pixmap);
        const QRectF shown = view.imageRect();
        // Compared with a tolerance because the tall case gives fractional coordinates.
        EXPECT_NEAR(shown.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(shown.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(shown.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(shown.height(), c.expected.height(), 1e-9);
    }
}

} // namespace
} // namespace pellmark::test
