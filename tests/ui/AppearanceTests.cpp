#include "tests/ui/KitTestSupport.hpp"

#include "ui/animation/PMAnimations.hpp"
#include "ui/animation/PMAppearanceManager.hpp"
#include "ui/containers/PMActivityRow.hpp"
#include "ui/containers/PMCard.hpp"
#include "ui/containers/PMDivider.hpp"
#include "ui/containers/PMFooter.hpp"
#include "ui/containers/PMStatCard.hpp"
#include "ui/containers/PMThemedView.hpp"
#include "ui/controls/PMBadge.hpp"
#include "ui/controls/PMCheckbox.hpp"
#include "ui/controls/PMDropdown.hpp"
#include "ui/controls/PMFilledButton.hpp"
#include "ui/controls/PMFilterTabs.hpp"
#include "ui/controls/PMIdentityBadge.hpp"
#include "ui/controls/PMPagination.hpp"
#include "ui/controls/PMRadioGroup.hpp"
#include "ui/controls/PMSearchField.hpp"
#include "ui/controls/PMSelectionListRow.hpp"
#include "ui/controls/PMShimmerView.hpp"
#include "ui/controls/PMStatusIndicator.hpp"
#include "ui/controls/PMTextField.hpp"
#include "ui/controls/PMTextView.hpp"
#include "ui/controls/PMToggleSwitch.hpp"
#include "ui/style/PMContrast.hpp"
#include "ui/style/PMLabel.hpp"
#include "ui/style/PMWindowThemeConfiguration.hpp"

#include <QApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace pellmark::test {
namespace {

using Expected = std::function<QColor(PMAppearanceVariant)>;

Expected slotIn(PMThemeSlot slot) {
    return [slot](PMAppearanceVariant variant) { return ((*currentTheme()).*slot)().resolved(variant); };
}

struct RecolourCase {
    const char* name;
    std::function<QWidget*()> make;
    QPoint sample;
    Expected expected;
};

std::vector<RecolourCase> recolourCases() {
    return {
        {"themed view", [] {
             auto* view = new PMThemedView(&PMTheme::cardBackground);
             view->setMinimumHeight(20);
             return view;
         }, {10, 10}, slotIn(&PMTheme::cardBackground)},
        {"card", [] { return new PMCard(); }, {20, 20}, slotIn(&PMTheme::cardBackground)},
        {"stat card", [] { return new PMStatCard(QStringLiteral("Events")); }, {6, 40}, slotIn(&PMTheme::cardBackground)},
        {"neutral badge", [] { return new PMBadge(QStringLiteral("Default"), PMBadgeStyle::neutral); }, {2, 10},
         slotIn(&PMTheme::neutralBackground)},
        {"identity badge", [] { return new PMIdentityBadge(PMIdentityTier::path, QStringLiteral("/usr/bin/x")); }, {2, 9},
         slotIn(&PMTheme::warning)},
        {"status dot", [] { return new PMStatusIndicator(PMStatusIndicatorState::protected_); }, {4, 7},
         slotIn(&PMTheme::success)},
        {"filled button", [] { return new PMFilledButton(QStringLiteral("Save")); }, {3, 16},
         [](PMAppearanceVariant variant) {
             return readableFill(currentTheme()->accent().resolved(variant), Qt::white, readableTextContrast + 0.5);
         }},
        {"dropdown", [] { return new PMDropdown({QStringLiteral("All"), QStringLiteral("Reads")}, 0); }, {4, 16},
         slotIn(&PMTheme::controlBackground)},
        {"text field", [] { return new PMTextField(QStringLiteral("Email")); }, {4, 16}, slotIn(&PMTheme::controlBackground)},
        {"text view", [] { return new PMTextView(QStringLiteral("Message")); }, {4, 30}, slotIn(&PMTheme::controlBackground)},
        {"search field", [] { return new PMSearchField(QStringLiteral("Search")); }, {200, 5},
         slotIn(&PMTheme::controlBackground)},
        {"filter tabs", [] { return new PMFilterTabs({QStringLiteral("All"), QStringLiteral("Blocked")}, 0); }, {4, 16},
         slotIn(&PMTheme::selectionBackground)},
        {"pagination", [] { return new PMPagination(3, 1); }, {40, 16}, slotIn(&PMTheme::selectionBackground)},
        {"radio group",
         [] {
             return new PMRadioGroup({{QStringLiteral("a"), QStringLiteral("Alpha"), std::nullopt}}, QStringLiteral("a"));
         },
         {200, 4}, slotIn(&PMTheme::selectionBackground)},
        {"checkbox", [] { return new PMCheckbox(QStringLiteral("Alert me"), true); }, {3, 5}, slotIn(&PMTheme::accent)},
        {"toggle", [] {
             auto* toggle = new PMToggleSwitch;
             toggle->setOn(true);
             return toggle;
         }, {8, 12}, slotIn(&PMTheme::toggleTrackOn)},
        {"selection row", [] {
             auto* row = new PMSelectionListRow;
             row->configure(QStringLiteral("Pack"), QStringLiteral("Summary"), std::nullopt, false);
             return row;
         }, {4, 36}, slotIn(&PMTheme::cardBackground)},
        {"shimmer", [] { return new PMShimmerView(120, 12, 4); }, {1, 6},
         [](PMAppearanceVariant variant) {
             const auto theme = currentTheme();
             return theme->neutralBackground().blended(0.1, theme->textSecondary().resolved(variant)).resolved(variant);
         }},
        {"footer", [] { return new PMFooter; }, {5, 30}, slotIn(&PMTheme::secondaryBackground)},
        {"activity row", [] { return new PMActivityRow(QPixmap(), QStringLiteral("ssh"), QStringLiteral("~/.ssh/id"), QString()); },
         {3, 30}, slotIn(&PMTheme::cardBackground)},
        {"divider", [] { return new PMDivider(0); }, {100, 0}, slotIn(&PMTheme::separator)},
    };
}

class AppearanceTest : public KitTest {};

TEST_F(AppearanceTest, EveryControlRecoloursForEachLookWithoutBeingRebuilt) {
    desktop().setReducedMotion(true);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    const auto cases = recolourCases();
    std::vector<QWidget*> widgets;
    for (const auto& c : cases) {
        QWidget* widget = c.make();
        if (widget->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed && widget->maximumWidth() > 1000) {
            widget->setMinimumWidth(240);
        }
        layout->addWidget(widget);
        widgets.push_back(widget);
    }
    window.show();
    QApplication::processEvents();

    const std::pair<bool, bool> looks[] = {{false, false}, {true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& [dark, contrast] : looks) {
        desktop().setDark(dark);
        desktop().setIncreasedContrast(contrast);
        const auto variant = classifyAppearance(dark, contrast);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(cases[i].name) + (dark ? " dark" : " light") + (contrast ? " contrast" : ""));
            EXPECT_TRUE(sameColor(paintedColor(widgets[i], cases[i].sample), cases[i].expected(variant)));
        }
    }
}

TEST_F(AppearanceTest, AWidgetsOwnLookIsInheritedByItsChildren) {
    QWidget parent;
    auto* child = new PMThemedView(&PMTheme::accent, &parent);
    PMThemedView other(&PMTheme::accent);
    PMAppearance::setWidgetVariant(&parent, PMAppearanceVariant::dark);
    EXPECT_EQ(PMAppearance::variantFor(child), PMAppearanceVariant::dark);
    EXPECT_EQ(PMAppearance::variantFor(&other), PMAppearanceVariant::light);
    EXPECT_NE(resolvedColor(child, &PMTheme::accent), resolvedColor(&other, &PMTheme::accent));
    PMAppearance::setWidgetVariant(&parent, std::nullopt);
    EXPECT_EQ(PMAppearance::variantFor(child), PMAppearanceVariant::light);
}

TEST_F(AppearanceTest, AControlMovedIntoAWindowOfAnotherLookTakesThatLook) {
    QWidget darkWindow;
    PMAppearance::setWidgetVariant(&darkWindow, PMAppearanceVariant::dark);
    auto* label = new PMLabel(QStringLiteral("Title"), QFont(), &PMTheme::textPrimary);
    EXPECT_EQ(label->currentTextColor(), currentTheme()->textPrimary().resolved(PMAppearanceVariant::light));
    label->setParent(&darkWindow);
    EXPECT_EQ(label->currentTextColor(), currentTheme()->textPrimary().resolved(PMAppearanceVariant::dark));
}

TEST_F(AppearanceTest, WindowPresetsPaintTheirBackgroundAndFollowTheLook) {
    QWidget standardWindow;
    QWidget minimalWindow;
    PMWindowThemeConfiguration::standard().apply(&standardWindow);
    PMWindowThemeConfiguration::minimal().apply(&minimalWindow);
    EXPECT_FALSE(standardWindow.property("pmHideTitle").isValid());
    EXPECT_TRUE(minimalWindow.property("pmHideTitle").toBool());
    EXPECT_TRUE(standardWindow.property("pmTransparentTitleBar").toBool());
    const auto windowColour = [](QWidget& w) { return w.palette().color(QPalette::Window); };
    EXPECT_EQ(windowColour(standardWindow), currentTheme()->secondaryBackground().resolved(PMAppearanceVariant::light));
    EXPECT_EQ(windowColour(minimalWindow), currentTheme()->windowBackground().resolved(PMAppearanceVariant::light));
    desktop().setDark(true);
    EXPECT_EQ(windowColour(standardWindow), currentTheme()->secondaryBackground().resolved(PMAppearanceVariant::dark));
}

TEST_F(AppearanceTest, ManagerTellsEveryChangeAfterTheEventLoopTurnsAndForcesModes) {
    auto& manager = PMAppearanceManager::shared();
    std::vector<bool> told;
    manager.onAppearanceChange = [&](bool dark) { told.push_back(dark); };
    QSignalSpy spy(&manager, &PMAppearanceManager::appearanceDidChange);

    desktop().setDark(true);
    EXPECT_TRUE(told.empty()); // queued, not during the change
    QApplication::processEvents();
    ASSERT_EQ(told, std::vector<bool>{true});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());

    // Into increased contrast: darkness unchanged, still told.
    desktop().setIncreasedContrast(true);
    QApplication::processEvents();
    EXPECT_EQ(told, (std::vector<bool>{true, true}));

    manager.setAppearanceMode(PMAppearanceManager::AppearanceMode::light);
    EXPECT_FALSE(manager.isDarkMode());
    EXPECT_EQ(PMAppearance::shared().applicationVariant(), PMAppearanceVariant::highContrastLight);
    manager.setAppearanceMode(PMAppearanceManager::AppearanceMode::system);
    EXPECT_TRUE(manager.isDarkMode());
    QApplication::processEvents();
    manager.onAppearanceChange = nullptr;
}

TEST_F(AppearanceTest, ReducedMotionMakesEveryAnimationADirectChange) {
    desktop().setReducedMotion(true);
    QWidget window;
    auto* target = new QWidget(&window);
    target->setGeometry(10, 10, 50, 20);
    window.show();

    bool done = false;
    PMAnimations::animate(
        PMAnimations::Duration::slow(), PMAnimations::easeInOut(),
        [target](QParallelAnimationGroup& group) {
            auto* move = new QPropertyAnimation(target, "pos");
            move->setEndValue(QPoint(40, 30));
            group.addAnimation(move);
        },
        [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(target->pos(), QPoint(40, 30));

    done = false;
    PMAnimations::fadeOut(target, PMAnimations::Duration::fast(), [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(target->isHidden());
    EXPECT_EQ(PMAnimations::opacity(target), 0.0);
    PMAnimations::fadeIn(target);
    EXPECT_TRUE(target->isVisible());
    EXPECT_EQ(PMAnimations::opacity(target), 1.0);

    int completions = 0;
    PMAnimations::pulse(target, 1.2, [&] { ++completions; });
    PMAnimations::shake(target, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(target->geometry(), QRect(40, 30, 50, 20));

    PMToggleSwitch toggle;
    toggle.show();
    toggle.setOn(true);
    EXPECT_FALSE(toggle.isSliding());
    EXPECT_EQ(toggle.knobX(), 22);

    PMShimmerView shimmer(80, 12, 4);
    shimmer.show();
    EXPECT_FALSE(shimmer.isSweeping());
    EXPECT_EQ(shimmer.bandPosition(), 0.5);
}

TEST_F(AppearanceTest, WithMotionAnimationsRunOverTheirDurationThenComplete) {
    QWidget window;
    auto* target = new QWidget(&window);
    target->setGeometry(10, 10, 50, 20);
    window.show();
    EXPECT_EQ(PMAnimations::Duration::custom(1.5).milliseconds(), 1500);
    EXPECT_EQ(PMAnimations::Duration::fast().milliseconds(), 150);
    EXPECT_EQ(PMAnimations::Duration::normal().milliseconds(), 250);
    EXPECT_EQ(PMAnimations::Duration::slow().milliseconds(), 350);

    bool done = false;
    PMAnimations::fadeOut(target, PMAnimations::Duration::fast(), [&] { done = true; });
    EXPECT_FALSE(done);
    EXPECT_TRUE(target->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_TRUE(target->isHidden());

    target->show();
    int pulses = 0;
    PMAnimations::pulse(target, 1.2, [&] { ++pulses; });
    PMAnimations::pulse(target, 1.2, [&] { ++pulses; });
    EXPECT_EQ(target->findChildren<QPropertyAnimation*>(QStringLiteral("pulse")).size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulses >= 1; }, 2000));
    EXPECT_EQ(target->geometry(), QRect(10, 10, 50, 20));

    PMShimmerView shimmer(80, 12, 4);
    shimmer.show();
    EXPECT_TRUE(shimmer.isSweeping());
    shimmer.hide();
    EXPECT_FALSE(shimmer.isSweeping());
    shimmer.show();
    EXPECT_TRUE(shimmer.isSweeping());
}

} // namespace
} // namespace pellmark::test
