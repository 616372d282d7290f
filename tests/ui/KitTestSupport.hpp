// Fixtures and helpers of the kit's widget tests: a fresh fake desktop per
// test, simulated pointer entry and exit, and colour sampling from what a
// widget actually paints.
#pragma once

#include "tests/ui/FakeAppearanceEnvironment.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QPoint>

#include <memory>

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

void hoverEnter(QWidget* widget);
void hoverLeave(QWidget* widget);
// The colour the widget paints at a point (its own coordinates).
QColor paintedColor(QWidget* widget, QPoint at);
// Equal within one step per channel (painting rounds).
::testing::AssertionResult sameColor(const QColor& actual, const QColor& expected);

} // namespace pellmark::test
