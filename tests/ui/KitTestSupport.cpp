#include "tests/ui/KitTestSupport.hpp"

#include "ui/appearance/PMAppearance.hpp"
#include "ui/theme/PMDefaultTheme.hpp"
#include "ui/theme/PMThemeManager.hpp"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace pellmark::test {

void KitTest::SetUp() {
    // Off every window: a pointer left where an earlier test moved it
    // would hover whatever this test shows there.
    QCursor::setPos(-1000, -1000);
    desktop_ = std::make_shared<FakeAppearanceEnvironment>();
    PMThemeManager::shared().setCurrent(std::make_shared<PMDefaultTheme>());
    PMAppearance::shared().setForcedDarkness(std::nullopt);
    PMAppearance::shared().setEnvironment(desktop_);
}

void KitTest::TearDown() {
    // Widgets a test left behind must not outlive its environment's handler.
    QApplication::processEvents();
}

void movePointerInto(QWidget* widget, std::optional<QPoint> at) {
    // Pointer events reach a window only once it is on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    QTest::mouseMove(widget, at.value_or(widget->rect().center()));
}

void movePointerAway(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseMove(window, QPoint(-50, -50));
}

void hoverEnter(QWidget* widget) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(widget, &event);
}

void hoverLeave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

QColor paintedColor(QWidget* widget, QPoint at) {
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio));
}

::testing::AssertionResult sameColor(const QColor& actual, const QColor& expected) {
    const bool close = std::abs(actual.red() - expected.red()) <= 1 && std::abs(actual.green() - expected.green()) <= 1 &&
                       std::abs(actual.blue() - expected.blue()) <= 1 && std::abs(actual.alpha() - expected.alpha()) <= 1;
    if (close) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "painted " << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                         << expected.name(QColor::HexArgb).toStdString();
}

} // namespace pellmark::test
