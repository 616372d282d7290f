// Leaves a PNG of every control family, in the light and the dark look, in
// the build folder (tests/ui-snapshots/), to be looked at: the kit decides
// how the product looks, and only a picture shows spacing, alignment and
// contrast as a user sees them.
#include "tests/ui/KitTestSupport.hpp"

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
#include "ui/modals/PMConfirmationModal.hpp"
#include "ui/modals/PMModalWindow.hpp"
#include "ui/style/PMIcons.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace pellmark::test {
namespace {

// Adds a horizontal row under the page's column and returns it; the column's layout takes
// ownership of the row. Widgets put in the row are still created with the page as their parent.
QHBoxLayout* galleryRow(QVBoxLayout* page, int spacing = 12) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    page->addLayout(row);
    return row;
}

// A caption belongs to the row under it: more room above than below.
void caption(QVBoxLayout* page, QWidget* parent, const QString& text) {
    // No extra space before the first caption, so the page's top margin alone sits above it. Later
    // captions get 12 added plus the column's 12 spacing, 24 in all above, against 12 below.
    if (page->count() > 0) page->addSpacing(12);
    page->addWidget(new PMSectionHeader(text, PMSectionHeaderStyle::compact, parent));
}

// Builds three captioned rows: the verdict badges, the identity tiers followed by the read and
// write action badges, and the four status indicator states.
void badges(QWidget* page, QVBoxLayout* layout) {
    caption(layout, page, QStringLiteral("BADGES"));
    auto* row = galleryRow(layout, 8);
    row->addWidget(new PMBadge(QStringLiteral("Allowed"), PMBadgeStyle::allowed, {}, page));
    row->addWidget(new PMBadge(QStringLiteral("Blocked"), PMBadgeStyle::blocked, {}, page));
    row->addWidget(new PMBadge(QStringLiteral("Pending"), PMBadgeStyle::pending, {}, page));
    row->addWidget(new PMBadge(QStringLiteral("Default rule"), PMBadgeStyle::neutral, {}, page));
    // The trailing stretch keeps the badges at their natural width, packed to the left.
    row->addStretch();
    caption(layout, page, QStringLiteral("IDENTITY"));
    row = galleryRow(layout, 8);
    for (auto tier : {PMIdentityTier::teamID, PMIdentityTier::signingID, PMIdentityTier::certificateHash, PMIdentityTier::path}) {
        row->addWidget(new PMIdentityBadge(tier, QStringLiteral("value"), page));
    }
    // An extra gap sets the action badges apart from the identity badges.
    row->addSpacing(16);
    row->addWidget(new PMActionBadge(PMActionType::read, page));
    row->addWidget(new PMActionBadge(PMActionType::write, page));
    row->addStretch();
    caption(layout, page, QStringLiteral("STATUS"));
    row = galleryRow(layout, 20);
    for (auto state : {PMStatusIndicatorState::protected_, PMStatusIndicatorState::monitoringOnly,
                       PMStatusIndicatorState::unprotected, PMStatusIndicatorState::disabled}) {
        row->addWidget(new PMStatusIndicator(state, {}, page));
    }
    row->addStretch();
}

void buttons(QWidget* page, QVBoxLayout* layout) {
    // Each state gets its own caption and row, and each pass builds a fresh set of the six
    // buttons. The forced state then shows on every kind.
    const char* states[] = {"NORMAL", "HOVER", "PRESSED", "DISABLED"};
    for (int state = 0; state < 4; ++state) {
        caption(layout, page, QString::fromLatin1(states[state]));
        auto* row = galleryRow(layout);
        QList<PMButtonBase*> made = {
            new PMFilledButton(QStringLiteral("Allow Access"), std::nullopt, {}, page),
            new PMFilledButton(QStringLiteral("Allow"), &PMTheme::success, {}, page),
            new PMDestructiveButton(QStringLiteral("Block"), {}, page),
            new PMOutlineButton(QStringLiteral("Cancel"), std::nullopt, {}, page),
            new PMOutlineButton(QStringLiteral("Add Rule"), QStringLiteral("plus"), std::nullopt, page),
            new PMIconButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), {}, page),
        };
        for (auto* button : made) {
            row->addWidget(button);
            // State 1 simulates the pointer entering, state 2 holds the button down without
            // clicking it, and state 3 disables it. State 0 leaves each button as built.
            if (state == 1) hoverEnter(button);
            if (state == 2) button->setDown(true);
            if (state == 3) button->setEnabled(false);
        }
        row->addStretch();
    }
}

// Three stat cards side by side, then a content card with a headline and body text, then two
// activity rows. One row shows its pending actions; the other is marked blocked and shown hovered.
void cards(QWidget* page, QVBoxLayout* layout) {
    auto* row = galleryRow(layout, 12);
    auto* events = new PMStatCard(QStringLiteral("Events today"), {}, page);
    events->update(12840, currentTheme()->textPrimary(), QStringLiteral("+8% since yesterday"));
    auto* blocked = new PMStatCard(QStringLiteral("Blocked"), {}, page);
    blocked->update(37, currentTheme()->danger(), QStringLiteral("3 need review"), currentTheme()->danger());
    auto* rules = new PMStatCard(QStringLiteral("Rules"), {}, page);
    rules->update(214, currentTheme()->textPrimary());
    for (auto* card : {events, blocked, rules}) {
        // The three stat cards share a minimum size of 180 by 112.
        card->setMinimumSize(180, 112);
        row->addWidget(card);
    }
    auto* card = new PMCard(20, page);
    // The labels go in a layout set on the card's content view, with no margins of its own.
    auto* content = new QVBoxLayout(card->contentView());
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);
    content->addWidget(new PMLabel(QStringLiteral("SSH keys"), PMTypography::headline(), &PMTheme::textPrimary, page));
    content->addWidget(new PMLabel(QStringLiteral("Only the OpenSSH client tools may read ~/.ssh."), PMTypography::body(),
                                   &PMTheme::textSecondary, page));
    layout->addWidget(card);
    // One 40-pixel symbol, tinted with a fixed grey, serves as the icon of both activity rows.
    const QPixmap icon = symbolPixmap(QStringLiteral("app"), 40, QColor(0x66, 0x61, 0x5c));
    auto* pending = new PMActivityRow(icon, QStringLiteral("Terminal"), QStringLiteral("~/.ssh/id_ed25519"),
                                      QStringLiteral("Read · 2 minutes ago"), page);
    pending->showPendingActions({}, {});
    auto* decided = new PMActivityRow(icon, QStringLiteral("rsync"), QStringLiteral("~/Documents/taxes.pdf"),
                                      QStringLiteral("Write · 5 minutes ago"), page);
    decided->showStatus(PMActivityRow::Status::blocked);
    hoverEnter(decided);
    layout->addWidget(pending);
    layout->addWidget(decided);
}

// Four text fields in a row: placeholder only, filled, failing its validator, and disabled. Then
// come two text views, three dropdowns and two search fields.
void inputs(QWidget* page, QVBoxLayout* layout) {
    auto* row = galleryRow(layout);
    auto* empty = new PMTextField(QStringLiteral("you@example.com"), page);
    auto* filled = new PMTextField(QStringLiteral("Email"), page);
    filled->setText(QStringLiteral("ada@example.com"));
    auto* invalid = new PMTextField(QStringLiteral("Email"), page);
    // The validator accepts only text containing @, so the preset text fails it.
    invalid->setValidator([](const QString& text) { return text.contains(QLatin1Char('@')); });
    invalid->setText(QStringLiteral("not an address"));
    auto* disabled = new PMTextField(QStringLiteral("Disabled"), page);
    disabled->setEnabled(false);
    for (auto* field : {empty, filled, invalid, disabled}) {
        // Four fields at 156 pixels plus three 12-pixel gaps take 660 of the 672 pixels inside the
        // 720-pixel page's 24-pixel margins.
        field->setFixedWidth(156);
        row->addWidget(field);
    }
    row = galleryRow(layout);
    auto* message = new PMTextView(QStringLiteral("Describe what happened…"), page);
    auto* written = new PMTextView(QStringLiteral("Message"), page);
    written->setText(QStringLiteral("The rule for ~/.ssh blocked my backup tool.\nIt started after the last update."));
    for (auto* view : {message, written}) {
        // Both text views get the same fixed height of 96: the empty one with its placeholder, and
        // the one with two lines of text.
        view->setFixedHeight(96);
        row->addWidget(view);
    }
    row = galleryRow(layout);
    row->addWidget(new PMDropdown({QStringLiteral("All events"), QStringLiteral("Reads"), QStringLiteral("Writes")}, 0, {}, page));
    auto* hovered = new PMDropdown({QStringLiteral("Last hour")}, 0, {}, page);
    hoverEnter(hovered);
    row->addWidget(hovered);
    auto* off = new PMDropdown({QStringLiteral("Disabled")}, 0, {}, page);
    off->setEnabled(false);
    row->addWidget(off);
    row->addStretch();
    row = galleryRow(layout);
    row->addWidget(new PMSearchField(QStringLiteral("Search processes"), {}, page));
    auto* searching = new PMSearchField(QStringLiteral("Search"), {}, page);
    searching->setText(QStringLiteral("ssh-agent"));
    row->addWidget(searching);
    row->addStretch();
}

// Stacks a header with monitoring-only status, two dividers, a section header, body text, and a
// footer with one left and two right buttons.
void layoutViews(QWidget* page, QVBoxLayout* layout) {
    auto* header = new PMHeader(QStringLiteral("Tolvane"), QStringLiteral("File access guard"), {}, 0, {}, page);
    header->setStatus(PMStatusIndicatorState::monitoringOnly);
    layout->addWidget(header);
    layout->addWidget(new PMDivider(0, page));
    layout->addWidget(new PMSectionHeader(QStringLiteral("Recent activity"), PMSectionHeaderStyle::standard, page));
    layout->addWidget(new PMLabel(QStringLiteral("Events from the last hour appear here."), PMTypography::body(),
                                  &PMTheme::textSecondary, page));
    layout->addWidget(new PMDivider(20, page));
    auto* footer = new PMFooter(page);
    footer->setLeftButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"), {});
    footer->addRightButton(QStringLiteral("Remove"), QStringLiteral("trash"));
    footer->addRightButton(QStringLiteral("Add Rule"), QStringLiteral("plus"));
    layout->addWidget(footer);
}

// Shows four filter tabs with the second selected, a 10-page pagination on page 4, and a row of
// loading placeholders.
void navigation(QWidget* page, QVBoxLayout* layout) {
    caption(layout, page, QStringLiteral("FILTER"));
    auto* tabs = new PMFilterTabs({QStringLiteral("All"), QStringLiteral("Allowed"), QStringLiteral("Blocked"),
                                   QStringLiteral("Pending")}, 1, {}, page);
    layout->addWidget(tabs);
    caption(layout, page, QStringLiteral("PAGES"));
    auto* row = galleryRow(layout);
    row->addWidget(new PMPagination(10, 4, page));
    row->addStretch();
    caption(layout, page, QStringLiteral("LOADING"));
    row = galleryRow(layout);
    row->addWidget(new PMShimmerView(28, 28, 14, page));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    lines->addWidget(new PMShimmerView(160, 12, 4, page));
    lines->addWidget(new PMShimmerView(std::nullopt, 10, 4, page));
    // Stretch factor 1 gives the column of placeholder lines the spare width between the two fixed
    // blocks; the line built with no width sits in that column.
    row->addLayout(lines, 1);
    row->addWidget(new PMShimmerView(56, 18, 4, page));
}

// A row of check boxes and switches in on, off and disabled states. Below it come a one-column
// radio group whose options have details, and a two-column group with 44 passed as the card
// height.
void selection(QWidget* page, QVBoxLayout* layout) {
    auto* row = galleryRow(layout, 20);
    row->addWidget(new PMCheckbox(QStringLiteral("Alert me"), true, page));
    row->addWidget(new PMCheckbox(QStringLiteral("Monitor only"), false, page));
    auto* disabled = new PMCheckbox(QStringLiteral("Unavailable"), true, page);
    disabled->setEnabled(false);
    row->addWidget(disabled);
    auto* on = new PMToggleSwitch({}, page);
    // setOn before the switch is shown moves the knob at once, so the picture shows it fully on.
    on->setOn(true);
    row->addWidget(on);
    row->addWidget(new PMToggleSwitch({}, page));
    auto* offSwitch = new PMToggleSwitch({}, page);
    offSwitch->setEnabled(false);
    row->addWidget(offSwitch);
    row->addStretch();
    layout->addWidget(new PMRadioGroup(
        {{QStringLiteral("block"), QStringLiteral("Block and alert"), QStringLiteral("Deny access and show a notification.")},
         {QStringLiteral("monitor"), QStringLiteral("Monitor only"), QStringLiteral("Allow access, record it in the log.")}},
        QStringLiteral("block"), 1, std::nullopt, page));
    layout->addWidget(new PMRadioGroup({{QStringLiteral("a"), QStringLiteral("Strict"), std::nullopt},
                                        {QStringLiteral("b"), QStringLiteral("Balanced"), std::nullopt},
                                        {QStringLiteral("c"), QStringLiteral("Relaxed"), std::nullopt}},
                                       QStringLiteral("b"), 2, 44, page));
}

// Three list rows: one selected with trailing text, one unselected with a summary long enough to
// be cut, and one hovered with no trailing text.
void listRows(QWidget* page, QVBoxLayout* layout) {
    auto* selected = new PMSelectionListRow({}, page);
    selected->configure(QStringLiteral("SSH and GPG keys"),
                        QStringLiteral("Keeps private keys readable only by the tools that use them."),
                        QStringLiteral("12 rules"), true);
    auto* plain = new PMSelectionListRow({}, page);
    plain->configure(QStringLiteral("Browser profiles"),
                     QStringLiteral("Cookies, saved passwords and history of Firefox and Chromium, which other programs "
                                    "have no reason to open and which malware looks for first."),
                     QStringLiteral("Off"), false);
    auto* hovered = new PMSelectionListRow({}, page);
    hovered->configure(QStringLiteral("Cloud credentials"), QStringLiteral("AWS, gcloud and kubectl configuration."),
                       std::nullopt, false);
    hoverEnter(hovered);
    for (auto* rowWidget : {selected, plain, hovered}) layout->addWidget(rowWidget);
}

// One gallery page: the file name stem, the fixed page width, and the function that fills the
// page.
struct Family {
    const char* name;
    int width;
    std::function<void(QWidget*, QVBoxLayout*)> build;
};

class SnapshotTest : public KitTest {};

TEST_F(SnapshotTest, EveryFamilyInLightAndDark) {
    desktop().setReducedMotion(true);
    // The folder comes from a build definition; mkpath also succeeds when the folder already
    // exists.
    const QString folder = QStringLiteral(TOLVANE_UI_SNAPSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const Family families[] = {
        {"badges", 520, badges},   {"buttons", 700, buttons},        {"cards", 620, cards},
        {"inputs", 720, inputs},   {"layout", 680, layoutViews},     {"navigation", 520, navigation},
        {"selection", 660, selection}, {"list-rows", 460, listRows},
    };
    // Each family is built fresh for each look, so no widget carries over from the light pass to
    // the dark one.
    for (const auto& family : families) {
        for (const auto variant : {PMAppearanceVariant::light, PMAppearanceVariant::dark}) {
            SCOPED_TRACE(family.name);
            PMThemedView page(&PMTheme::secondaryBackground);
            page.setFixedWidth(family.width);
            PMAppearance::setWidgetVariant(&page, variant);
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(24, 24, 24, 24);
            layout->setSpacing(12);
            family.build(&page, layout);
            // The variant is set again after build, so controls that build added are covered as
            // well.
            PMAppearance::setWidgetVariant(&page, variant);
            page.show();
            // The width is fixed, so adjustSize changes only the height to fit the content.
            page.adjustSize();
            // Runs pending layout and paint events so the grab shows the settled page.
            QApplication::processEvents();
            // Gives names such as badges-light.png or list-rows-dark.png inside the snapshot
            // folder.
            const QString file = QStringLiteral("%1/%2-%3.png")
                                     .arg(folder, QString::fromLatin1(family.name),
                                          variant == PMAppearanceVariant::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            ASSERT_TRUE(page.grab().save(file));
            // Besides a successful save, the written file must not be empty.
            EXPECT_GT(QFileInfo(file).size(), 0);
        }
    }

    // The confirmation card as it opens, in both looks.
    for (const auto variant : {PMAppearanceVariant::light, PMAppearanceVariant::dark}) {
        // A shown parent window in the same look, for the modal to present over.
        PMThemedView parentWindow(&PMTheme::secondaryBackground);
        parentWindow.resize(720, 420);
        PMAppearance::setWidgetVariant(&parentWindow, variant);
        parentWindow.show();
        auto modal = PMConfirmationModal::make(QStringLiteral("Remove this rule?"),
                                               QStringLiteral("Programs it allowed will be asked again the next time they "
                                                              "open a protected file."),
                                               QStringLiteral("Remove"), QStringLiteral("Cancel"), true);
        // Presents the confirmation as a sheet over the parent; the grab below takes the modal's
        // own window, not the parent.
        modal->presentAsSheet(&parentWindow);
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/modal-%2.png")
                                 .arg(folder, variant == PMAppearanceVariant::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_TRUE(modal->modalWindow()->grab().save(file));
        // Ends the modal through its cancel path before the next look builds a new parent.
        modal->cancelTapped();
    }
}

} // namespace
} // namespace pellmark::test
