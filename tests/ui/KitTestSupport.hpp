// Fixtures and helpers of the kit's widget tests: a fresh fake desktop per
// test, the pointer moved as a user moves it (or entry and exit told
// directly), and colour sampling from what a widget actually paints.
#pragma once

#include "tests/ui/FakeAppearanceEnvironment.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QPoint>

#include <memory>
#include <optional>

class QWidget;

namespace pellmark::test {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    FakeAppearanceEnvironment& desktop() { return *desktop_; }

private:
    std::shared_ptr<FakeAppearanceEnvironment> desktop_;
};

// Moves the pointer over the widget (its middle unless told), from wherever
// it was: Qt sends the enter and leave events as for a real mouse. The
// widget's window must be shown.
void movePointerInto(QWidget* widget, std::optional<QPoint> at = std::nullopt);
// Moves the pointer off the widget's window altogether.
void movePointerAway(QWidget* widget);
// Entry and exit told to the widget directly, for pictures that show
// several hovered controls at once, which one pointer cannot do.
void hoverEnter(QWidget* widget);
void hoverLeave(QWidget* widget);
// The colour the widget paints at a point (its own coordinates).
QColor paintedColor(QWidget* widget, QPoint at);
// Equal within one step per channel (painting rounds).
::testing::AssertionResult sameColor(const QColor& actual, const QColor& expected);

} // namespace pellmark::test
