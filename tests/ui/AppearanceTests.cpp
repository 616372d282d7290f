/*
 * Checks that the kit's widgets take their colours from the current theme and look when they
 * paint, and follow later changes without being rebuilt, and that animations honour reduced
 * motion. A table of cases pairs a widget factory with a probe that reads a colour off the live
 * widget and with an expected colour computed from a theme for a look. RecolourGallery builds
 * every case once into one shown window. The tests then switch dark mode, increased contrast or
 * the installed theme through the fixture's desktop() and the theme manager, and call
 * expectColours again on the same widgets. Other tests cover per-widget looks inherited by
 * children, window presets, the appearance manager's queued notices, and animation timing with and
 * without motion.
 */
#include "tests/ui/KitTestSupport.hpp"
#include "tests/ui/StubTheme.hpp"

#include "ui/animation/PMAnimations.hpp"
#include "ui/animation/PMAppearanceManager.hpp"
#include "ui/containers/PMActivityRow.hpp"
#include "ui/containers/PMCard.hpp"
#include "ui/containers/PMDivider.hpp"
#include "ui/containers/PMFooter.hpp"
#include "ui/containers/PMHeader.hpp"
#include "ui/containers/PMSectionHeader.hpp"
#include "ui/containers/PMStatCard.hpp"
#include "ui/containers/PMThemedView.hpp"
#include "ui/controls/PMActionBadge.hpp"
#include "ui/controls/PMBadge.hpp"
#include "ui/controls/PMCheckbox.hpp"
#include "ui/controls/PMDropdown.hpp"
#include "ui/controls/PMFilledButton.hpp"
#include "ui/controls/PMFilterTabs.hpp"
#include "ui/controls/PMIconButton.hpp"
#include "ui/controls/PMIdentityBadge.hpp"
#include "ui/controls/PMOutlineButton.hpp"
#include "ui/controls/PMPagination.hpp"
#include "ui/controls/PMRadioGroup.hpp"
#include "ui/controls/PMSearchField.hpp"
#include "ui/controls/PMSelectionListRow.hpp"
#include "ui/controls/PMShimmerView.hpp"
#include "ui/controls/PMStatusIndicator.hpp"
#include "ui/controls/PMTextField.hpp"
#include "ui/controls/PMTextView.hpp"
#include "ui/controls/PMToggleSwitch.hpp"
#include "ui/modals/PMModalWindow.hpp"
#include "ui/modals/PMSheetController.hpp"
#include "ui/style/PMContrast.hpp"
#include "ui/style/PMLabel.hpp"
#include "ui/style/PMWindowThemeConfiguration.hpp"
#include "ui/theme/PMDefaultTheme.hpp"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace pellmark::test {
namespace {

// The colour a case should show, read from the given theme for a look.
using Expected = std::function<QColor(const PMTheme&, PMAppearanceVariant)>;
// How a case's colour is read off the widget as it paints.
using Probe = std::function<QColor(QWidget*)>;

// Binds a theme slot, a pointer to a PMTheme member that returns a colour, so the expected colour
// is read from whichever theme and look the caller passes instead of being captured once; this
// lets the same case be checked against the stub theme and in every look.
Expected slotIn(PMThemeSlot slot) {
    return [slot](const PMTheme& theme, PMAppearanceVariant variant) { return (theme.*slot)().resolved(variant); };
}

// Reads the colour painted at one point in the widget's own coordinates, so the point must fall on
// the fill, border or dot being checked rather than on text.
Probe pixelAt(QPoint at) {
    return [at](QWidget* widget) { return paintedColor(widget, at); };
}

// The colour a label draws its text in: its palette at paint time.
Probe textOf(std::function<PMLabel*(QWidget*)> label) {
    // The accessor is moved into the probe and called on every read, so it finds the label inside
    // the widget as it is at probe time.
    return [label = std::move(label)](QWidget* widget) { return label(widget)->currentTextColor(); };
}

Probe labelText() {
    // The cast is unchecked, so this probe suits only cases whose widget is itself a PMLabel.
    return textOf([](QWidget* widget) { return static_cast<PMLabel*>(widget); });
}

// The first fully opaque pixel of a picture: a tinted symbol's colour.
QColor opaqueColour(const QPixmap& picture) {
    // Converting to ARGB32 gives a known pixel layout before the alpha test, whatever format the
    // pixmap was stored in; half-transparent edge pixels are passed over because their colour is
    // blended.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() == 255) return image.pixelColor(x, y);
        }
    }
    // A picture with no fully opaque pixel, or an empty one, yields an invalid QColor rather than
    // any colour from the picture.
    return {};
}

// The expected fill is what readableFill makes of the fill slot's colour against the text slot's
// colour for the given contrast ratio, with both slots resolved in the same look.
Expected readableOn(PMThemeSlot fill, PMThemeSlot text, double ratio) {
    return [fill, text, ratio](const PMTheme& theme, PMAppearanceVariant variant) {
        return readableFill((theme.*fill)().resolved(variant), (theme.*text)().resolved(variant), ratio);
    };
}

// One gallery row: a name for failure traces, a factory for a fresh widget, the probe that reads
// its colour, and the expected colour as a function of theme and look.
struct RecolourCase {
    const char* name;
    std::function<QWidget*()> make;
    Probe probe;
    Expected expected;
};

// The probe points sit inside each widget's laid-out area on the part being checked, so a change
// to a widget's padding or shape can move that part away from its point.
std::vector<RecolourCase> recolourCases() {
    return {
        {"themed view", [] {
             auto* view = new PMThemedView(&PMTheme::cardBackground);
             // Given only a minimum height of 20, the view is tall enough for the probe at (10,
             // 10).
             view->setMinimumHeight(20);
             return view;
         }, pixelAt({10, 10}), slotIn(&PMTheme::cardBackground)},
        {"card", [] { return new PMCard(); }, pixelAt({20, 20}), slotIn(&PMTheme::cardBackground)},
        {"stat card", [] { return new PMStatCard(QStringLiteral("Events")); }, pixelAt({6, 40}),
         slotIn(&PMTheme::cardBackground)},
        {"neutral badge", [] { return new PMBadge(QStringLiteral("Default"), PMBadgeStyle::neutral); }, pixelAt({2, 10}),
         readableOn(&PMTheme::neutralBackground, &PMTheme::textSecondary, readableTextContrast)},
        {"identity badge", [] { return new PMIdentityBadge(PMIdentityTier::path, QStringLiteral("/usr/bin/x")); },
         pixelAt({2, 9}), readableOn(&PMTheme::warning, &PMTheme::textOnWarning, readableTextContrast)},
        {"action badge", [] { return new PMActionBadge(PMActionType::write); }, labelText(),
         slotIn(&PMTheme::textSecondary)},
        {"status dot", [] { return new PMStatusIndicator(PMStatusIndicatorState::protected_); }, pixelAt({4, 7}),
         slotIn(&PMTheme::success)},
        {"filled button", [] { return new PMFilledButton(QStringLiteral("Save")); }, pixelAt({3, 16}),
         readableOn(&PMTheme::accent, &PMTheme::textOnAccent, readableTextContrast + 0.5)},
        {"destructive button", [] { return new PMDestructiveButton(QStringLiteral("Block")); }, pixelAt({3, 16}),
         readableOn(&PMTheme::danger, &PMTheme::textOnAccent, readableTextContrast + 0.5)},
        // No fill: the left edge is the border, in the title's colour.
        {"outline button", [] { return new PMOutlineButton(QStringLiteral("Cancel")); }, pixelAt({0, 16}),
         slotIn(&PMTheme::textSecondary)},
        // A solid square picture is tinted whole: its middle is the tint.
        {"icon button", [] {
             QPixmap square(PMIconButton::imageSide, PMIconButton::imageSide);
             square.fill(Qt::white);
             return new PMIconButton(square, QStringLiteral("Tint"));
         }, pixelAt({PMIconButton::side / 2, PMIconButton::side / 2}), slotIn(&PMTheme::textSecondary)},
        {"dropdown", [] { return new PMDropdown({QStringLiteral("All"), QStringLiteral("Reads")}, 0); }, pixelAt({4, 16}),
         slotIn(&PMTheme::controlBackground)},
        {"text field", [] { return new PMTextField(QStringLiteral("Email")); }, pixelAt({4, 16}),
         slotIn(&PMTheme::controlBackground)},
        {"text field text", [] { return new PMTextField(QStringLiteral("Email")); },
         [](QWidget* widget) { return widget->palette().color(QPalette::Text); }, slotIn(&PMTheme::textPrimary)},
        {"text view", [] { return new PMTextView(QStringLiteral("Message")); }, pixelAt({4, 30}),
         slotIn(&PMTheme::controlBackground)},
        {"search field", [] { return new PMSearchField(QStringLiteral("Search")); }, pixelAt({200, 5}),
         slotIn(&PMTheme::controlBackground)},
        {"filter tabs", [] { return new PMFilterTabs({QStringLiteral("All"), QStringLiteral("Blocked")}, 0); },
         pixelAt({4, 16}), slotIn(&PMTheme::selectionBackground)},
        {"pagination", [] { return new PMPagination(3, 1); }, pixelAt({40, 16}), slotIn(&PMTheme::selectionBackground)},
        {"radio group",
         [] {
             // One option, keyed "a" and selected by that same key, so the probe at (200, 4) reads
             // the selected option's background.
             return new PMRadioGroup({{QStringLiteral("a"), QStringLiteral("Alpha"), std::nullopt}}, QStringLiteral("a"));
         },
         pixelAt({200, 4}), slotIn(&PMTheme::selectionBackground)},
        {"checkbox", [] { return new PMCheckbox(QStringLiteral("Alert me"), true); }, pixelAt({3, 5}),
         slotIn(&PMTheme::accent)},
        {"toggle", [] {
             auto* toggle = new PMToggleSwitch;
             // Switched on before the gallery is shown, so the track is expected in its on colour.
             toggle->setOn(true);
             return toggle;
         }, pixelAt({8, 12}), slotIn(&PMTheme::toggleTrackOn)},
        {"selection row", [] {
             auto* row = new PMSelectionListRow;
             row->configure(QStringLiteral("Pack"), QStringLiteral("Summary"), std::nullopt, false);
             return row;
         }, pixelAt({4, 36}), slotIn(&PMTheme::cardBackground)},
        {"shimmer", [] { return new PMShimmerView(120, 12, 4); }, pixelAt({1, 6}),
         [](const PMTheme& theme, PMAppearanceVariant variant) {
             // The expected colour reproduces the shimmer's own arithmetic: neutralBackground
             // blended with textSecondary at 0.1, then resolved in the same look.
             return theme.neutralBackground().blended(0.1, theme.textSecondary().resolved(variant)).resolved(variant);
         }},
        {"footer", [] { return new PMFooter; }, pixelAt({5, 30}), slotIn(&PMTheme::secondaryBackground)},
        {"activity row", [] { return new PMActivityRow(QPixmap(), QStringLiteral("ssh"), QStringLiteral("~/.ssh/id"), QString()); },
         pixelAt({3, 30}), slotIn(&PMTheme::cardBackground)},
        // The row's own "Allow" is filled with the theme's green.
        {"activity row allow button", [] {
             auto* row = new PMActivityRow(QPixmap(), QStringLiteral("ssh"), QStringLiteral("~/.ssh/id"), QString());
             // The pending actions add the row's buttons; the probe below picks the filled one
             // among them.
             row->showPendingActions({}, {});
             return row;
         }, [](QWidget* row) {
             for (auto* button : row->findChildren<QAbstractButton*>()) {
                 // dynamic_cast picks the first filled button among all child buttons, and it is
                 // read at (3, 14) in the button's own coordinates.
                 if (dynamic_cast<PMFilledButton*>(button) != nullptr) return paintedColor(button, {3, 14});
             }
             // With no filled button present, the probe gives an invalid colour.
             return QColor();
         }, readableOn(&PMTheme::success, &PMTheme::textOnAccent, readableTextContrast + 0.5)},
        {"divider", [] { return new PMDivider(0); }, pixelAt({100, 0}), slotIn(&PMTheme::separator)},
        {"header title", [] { return new PMHeader(QStringLiteral("Tolvane"), QStringLiteral("Guard")); },
         textOf([](QWidget* widget) { return static_cast<PMHeader*>(widget)->titleLabel(); }),
         slotIn(&PMTheme::textPrimary)},
        // Given no picture, the header shows the kit's shield in the accent.
        {"header icon", [] { return new PMHeader(QStringLiteral("Tolvane"), QStringLiteral("Guard")); },
         [](QWidget* widget) { return opaqueColour(static_cast<PMHeader*>(widget)->iconView()->pixmap()); },
         slotIn(&PMTheme::accent)},
        {"section header", [] { return new PMSectionHeader(QStringLiteral("Rules"), PMSectionHeaderStyle::standard); },
         textOf([](QWidget* widget) { return static_cast<PMSectionHeader*>(widget)->titleLabel(); }),
         slotIn(&PMTheme::textPrimary)},
        {"primary label", [] { return new PMLabel(QStringLiteral("Title"), QFont(), &PMTheme::textPrimary); }, labelText(),
         slotIn(&PMTheme::textPrimary)},
        {"translucent label", [] {
             auto* label = new PMLabel(QStringLiteral("Hint"), QFont(), &PMTheme::textPrimary);
             // The label switches to textSecondary at 0.5 alpha; the expected colour applies
             // withAlpha(0.5) before resolving, in the same order.
             label->setColorSlot(&PMTheme::textSecondary, 0.5);
             return label;
         }, labelText(),
         [](const PMTheme& theme, PMAppearanceVariant variant) { return theme.textSecondary().withAlpha(0.5).resolved(variant); }},
        {"label kept readable on a card", [] {
             auto* label = new PMLabel(QStringLiteral("3 need review"), QFont(), &PMTheme::danger);
             // The label must keep danger text readable on cardBackground, so the expected colour
             // comes from readableOn with the same slots and ratio.
             label->setContrastBackground(&PMTheme::cardBackground, readableTextContrast);
             return label;
         }, labelText(), readableOn(&PMTheme::danger, &PMTheme::cardBackground, readableTextContrast)},
        // Windows of their own, shown on the test's window as sheets are.
        {"modal window", [] {
             auto* modal = new PMModalWindow(QSize(200, 120));
             modal->setContent(new QWidget);
             return modal;
         }, pixelAt({40, 40}), slotIn(&PMTheme::windowBackground)},
        {"sheet", [] { return new PMSheetController(new QWidget, QSize(200, 120)); }, pixelAt({40, 40}),
         slotIn(&PMTheme::windowBackground)},
    };
}

// Every case's widget, built once and kept: the tests change the look or
// the theme under them and read the colours again.
class RecolourGallery {
public:
    // cases_ is filled first, and widgets_ is then filled in the same order, so index i of each
    // vector belongs to the same case; expectColours relies on that pairing.
    RecolourGallery() : cases_(recolourCases()) {
        auto* layout = new QVBoxLayout(&window_);
        for (const auto& c : cases_) {
            QWidget* widget = c.make();
            if (qobject_cast<QDialog*>(widget) != nullptr) {
                // Dialogs stay separate windows: passing their own window flags to setParent keeps
                // them top-level while the gallery window owns them.
                widget->setParent(&window_, widget->windowFlags());
            } else {
                if (widget->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed && widget->maximumWidth() > 1000) {
                    // Widgets that stretch without a practical limit get at least 240 pixels, so
                    // probes at x = 100 or 200 still fall inside them.
                    widget->setMinimumWidth(240);
                }
                // Adding the widget to the layout reparents it to window_, which then owns it.
                layout->addWidget(widget);
            }
            widgets_.push_back(widget);
        }
        // Showing the main window lays out and shows its child widgets; separate windows inside it
        // are not shown by this, hence the loop below.
        window_.show();
        for (auto* widget : widgets_) {
            if (widget->isWindow()) widget->show();
        }
        // Lets the pending show, layout and paint work run before any probe reads a colour.
        QApplication::processEvents();
    }

    const std::vector<RecolourCase>& cases() const { return cases_; }

    // Each widget shows its case's colour from `theme` in `variant`.
    void expectColours(const PMTheme& theme, PMAppearanceVariant variant, const std::string& look) const {
        // The probe reads the live widget, and the expected colour is recomputed from the given
        // theme and variant; sameColor does the comparison.
        for (std::size_t i = 0; i < cases_.size(); ++i) {
            // Each failure carries the case name and the look label, because one call checks every
            // case.
            SCOPED_TRACE(std::string(cases_[i].name) + " " + look);
            EXPECT_TRUE(sameColor(cases_[i].probe(widgets_[i]), cases_[i].expected(theme, variant)));
        }
    }

private:
    // Declared before window_, so it is built before the constructor body runs c.make() from it.
    std::vector<RecolourCase> cases_;
    // Parent of every case widget, through the layout or setParent, so destroying it deletes them;
    // widgets_ holds only raw pointers into it.
    QWidget window_;
    std::vector<QWidget*> widgets_;
};

class AppearanceTest : public KitTest {};

TEST_F(AppearanceTest, EveryControlRecoloursForEachLookWithoutBeingRebuilt) {
    // Set before the gallery is built, so its widgets are created with reduced motion on.
    desktop().setReducedMotion(true);
    const RecolourGallery gallery;
    // Five looks: light, dark, light with contrast, dark with contrast, then plain light again, so
    // the last pass shows the widgets dropping the dark and contrast colours.
    const std::pair<bool, bool> looks[] = {{false, false}, {true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& [dark, contrast] : looks) {
        desktop().setDark(dark);
        desktop().setIncreasedContrast(contrast);
        // classifyAppearance turns the (dark, contrast) pair into the variant the expected colours
        // are resolved in; currentTheme() is read after both switches.
        gallery.expectColours(*currentTheme(), classifyAppearance(dark, contrast),
                              std::string(dark ? "dark" : "light") + (contrast ? " contrast" : ""));
    }
}

TEST_F(AppearanceTest, EveryControlRepaintsInANewlyInstalledThemeWithoutBeingRebuilt) {
    desktop().setReducedMotion(true);
    const PMDefaultTheme standard;
    const StubTheme stub;
    const RecolourGallery gallery;
    // Each case shows a colour of the stub's own, or it proves nothing.
    for (const auto& c : gallery.cases()) {
        SCOPED_TRACE(c.name);
        // Only the light variant is compared here.
        EXPECT_FALSE(sameColor(c.expected(stub, PMAppearanceVariant::light), c.expected(standard, PMAppearanceVariant::light)));
    }

    // A fresh StubTheme is installed, while the widgets are checked against the local `stub`, so
    // the test relies on two StubTheme instances giving the same colours.
    PMThemeManager::shared().setCurrent(std::make_shared<StubTheme>());
    gallery.expectColours(stub, PMAppearanceVariant::light, "stub light");
    // The application palette's window colour also follows the installed theme.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), stub.windowBackground().resolved(PMAppearanceVariant::light));
    // The look changes after the theme swap, so the stub must also supply its dark colours.
    desktop().setDark(true);
    gallery.expectColours(stub, PMAppearanceVariant::dark, "stub dark");

    PMThemeManager::shared().setCurrent(std::make_shared<PMDefaultTheme>());
    // Default is reinstalled while dark is still on, so the widgets are checked in its dark
    // variant, not the light one they started in.
    gallery.expectColours(standard, PMAppearanceVariant::dark, "default dark again");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              standard.windowBackground().resolved(PMAppearanceVariant::dark));
}

TEST_F(AppearanceTest, AWidgetsOwnLookIsInheritedByItsChildren) {
    QWidget parent;
    auto* child = new PMThemedView(&PMTheme::accent, &parent);
    PMThemedView other(&PMTheme::accent);
    // Only the parent gets the override; `other` has no parent, so it keeps the application's
    // light look.
    PMAppearance::setWidgetVariant(&parent, PMAppearanceVariant::dark);
    EXPECT_EQ(PMAppearance::variantFor(child), PMAppearanceVariant::dark);
    EXPECT_EQ(PMAppearance::variantFor(&other), PMAppearanceVariant::light);
    // accent resolves to different colours in the light and dark looks, so the inherited look
    // changes the child's colour.
    EXPECT_NE(resolvedColor(child, &PMTheme::accent), resolvedColor(&other, &PMTheme::accent));
    // Passing nullopt clears the override, and the child falls back to the application look.
    PMAppearance::setWidgetVariant(&parent, std::nullopt);
    EXPECT_EQ(PMAppearance::variantFor(child), PMAppearanceVariant::light);
}

TEST_F(AppearanceTest, AControlMovedIntoAWindowOfAnotherLookTakesThatLook) {
    QWidget darkWindow;
    PMAppearance::setWidgetVariant(&darkWindow, PMAppearanceVariant::dark);
    auto* label = new PMLabel(QStringLiteral("Title"), QFont(), &PMTheme::textPrimary);
    // Without a parent, the label takes the application's light look.
    EXPECT_EQ(label->currentTextColor(), currentTheme()->textPrimary().resolved(PMAppearanceVariant::light));
    // Reparenting alone must make the label resolve its text colour again in the new parent's dark
    // look.
    label->setParent(&darkWindow);
    EXPECT_EQ(label->currentTextColor(), currentTheme()->textPrimary().resolved(PMAppearanceVariant::dark));
}

TEST_F(AppearanceTest, WindowPresetsPaintTheirBackgroundAndFollowTheLook) {
    QWidget standardWindow;
    QWidget minimalWindow;
    PMWindowThemeConfiguration::standard().apply(&standardWindow);
    PMWindowThemeConfiguration::minimal().apply(&minimalWindow);
    // The minimal preset sets pmHideTitle, and the standard one leaves it unset rather than false;
    // only the standard preset is checked for pmTransparentTitleBar.
    EXPECT_FALSE(standardWindow.property("pmHideTitle").isValid());
    EXPECT_TRUE(minimalWindow.property("pmHideTitle").toBool());
    EXPECT_TRUE(standardWindow.property("pmTransparentTitleBar").toBool());
    const auto windowColour = [](QWidget& w) { return w.palette().color(QPalette::Window); };
    // The standard preset paints secondaryBackground and the minimal one windowBackground.
    EXPECT_EQ(windowColour(standardWindow), currentTheme()->secondaryBackground().resolved(PMAppearanceVariant::light));
    EXPECT_EQ(windowColour(minimalWindow), currentTheme()->windowBackground().resolved(PMAppearanceVariant::light));
    desktop().setDark(true);
    // The standard window follows the switch to dark without apply being called again.
    EXPECT_EQ(windowColour(standardWindow), currentTheme()->secondaryBackground().resolved(PMAppearanceVariant::dark));
}

TEST_F(AppearanceTest, ManagerTellsEveryChangeAfterTheEventLoopTurnsAndForcesModes) {
    auto& manager = PMAppearanceManager::shared();
    std::vector<bool> told;
    // The callback and the Qt signal are both observed; the callback captures the local `told` and
    // is cleared at the end, because the manager is shared.
    manager.onAppearanceChange = [&](bool dark) { told.push_back(dark); };
    QSignalSpy spy(&manager, &PMAppearanceManager::appearanceDidChange);

    desktop().setDark(true);
    EXPECT_TRUE(told.empty()); // queued, not during the change
    QApplication::processEvents();
    // ASSERT stops the test here unless exactly one queued notice has arrived.
    ASSERT_EQ(told, std::vector<bool>{true});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());

    // Into increased contrast: darkness unchanged, still told.
    desktop().setIncreasedContrast(true);
    QApplication::processEvents();
    EXPECT_EQ(told, (std::vector<bool>{true, true}));

    manager.setAppearanceMode(PMAppearanceManager::AppearanceMode::light);
    EXPECT_FALSE(manager.isDarkMode());
    // Forcing light mode while the desktop is dark with increased contrast gives a manager that is
    // not dark, in the high-contrast light variant: the forced mode overrides darkness, and
    // contrast still follows the desktop.
    EXPECT_EQ(PMAppearance::shared().applicationVariant(), PMAppearanceVariant::highContrastLight);
    manager.setAppearanceMode(PMAppearanceManager::AppearanceMode::system);
    // Returning to system mode takes the desktop's dark state again at once.
    EXPECT_TRUE(manager.isDarkMode());
    // Lets the notices queued by the mode changes be delivered within this test.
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
    // With reduced motion, animate applies the end values and runs its completion before
    // returning, so `done` is already true.
    EXPECT_TRUE(done);
    EXPECT_EQ(target->pos(), QPoint(40, 30));

    done = false;
    PMAnimations::fadeOut(target, PMAnimations::Duration::fast(), [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(target->isHidden());
    // fadeOut hides the target and leaves its opacity at 0; fadeIn below shows it again at opacity
    // 1.
    EXPECT_EQ(PMAnimations::opacity(target), 0.0);
    PMAnimations::fadeIn(target);
    EXPECT_TRUE(target->isVisible());
    EXPECT_EQ(PMAnimations::opacity(target), 1.0);

    int completions = 0;
    PMAnimations::pulse(target, 1.2, [&] { ++completions; });
    PMAnimations::shake(target, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    // pulse and shake each complete at once and leave the geometry where the earlier move put it:
    // position (40, 30) with the original 50×20 size.
    EXPECT_EQ(target->geometry(), QRect(40, 30, 50, 20));

    PMToggleSwitch toggle;
    toggle.show();
    toggle.setOn(true);
    EXPECT_FALSE(toggle.isSliding());
    // The toggle jumps straight to its on position without sliding.
    EXPECT_EQ(toggle.knobX(), 22);

    PMShimmerView shimmer(80, 12, 4);
    shimmer.show();
    EXPECT_FALSE(shimmer.isSweeping());
    // Without motion, the shimmer does not sweep, and its band rests at 0.5.
    EXPECT_EQ(shimmer.bandPosition(), 0.5);
}

TEST_F(AppearanceTest, WithMotionAnimationsRunOverTheirDurationThenComplete) {
    QWidget window;
    auto* target = new QWidget(&window);
    target->setGeometry(10, 10, 50, 20);
    window.show();
    // custom takes seconds: 1.5 gives 1500 ms. The named durations are 150, 250 and 350 ms.
    EXPECT_EQ(PMAnimations::Duration::custom(1.5).milliseconds(), 1500);
    EXPECT_EQ(PMAnimations::Duration::fast().milliseconds(), 150);
    EXPECT_EQ(PMAnimations::Duration::normal().milliseconds(), 250);
    EXPECT_EQ(PMAnimations::Duration::slow().milliseconds(), 350);

    bool done = false;
    PMAnimations::fadeOut(target, PMAnimations::Duration::fast(), [&] { done = true; });
    // With motion, fadeOut returns before it finishes; the completion runs later from the event
    // loop, which qWaitFor turns for up to 2000 ms.
    EXPECT_FALSE(done);
    EXPECT_TRUE(target->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_TRUE(target->isHidden());

    target->show();
    int pulses = 0;
    PMAnimations::pulse(target, 1.2, [&] { ++pulses; });
    PMAnimations::pulse(target, 1.2, [&] { ++pulses; });
    // A second pulse while the first is running leaves a single child animation named "pulse" on
    // the target, so pulses do not stack.
    EXPECT_EQ(target->findChildren<QPropertyAnimation*>(QStringLiteral("pulse")).size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulses >= 1; }, 2000));
    // After a pulse completes, the geometry is back to (10, 10) at 50×20.
    EXPECT_EQ(target->geometry(), QRect(10, 10, 50, 20));

    PMShimmerView shimmer(80, 12, 4);
    shimmer.show();
    EXPECT_TRUE(shimmer.isSweeping());
    shimmer.hide();
    // The sweep follows visibility: hiding stops it and showing starts it again.
    EXPECT_FALSE(shimmer.isSweeping());
    shimmer.show();
    EXPECT_TRUE(shimmer.isSweeping());
}

} // namespace
} // namespace pellmark::test
