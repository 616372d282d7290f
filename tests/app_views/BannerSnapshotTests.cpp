// Leaves a PNG of the dashboard banner with each of its values, in the
// light and the dark look, beside the kit's snapshots, to be looked at.
#include "tests/ui/KitTestSupport.hpp"

#include "app/views/ExtensionStatusBanner.hpp"
#include "ui/containers/PMThemedView.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace pellmark::test {
namespace {

class BannerSnapshotTest : public KitTest {};

TEST_F(BannerSnapshotTest, EveryValueInLightAndDark) {
    // Reduced motion is set before any banner is built.
    desktop().setReducedMotion(true);
    const QString folder = QStringLiteral(TOLVANE_UI_SNAPSHOT_DIR);
    // mkpath also succeeds when the folder already exists.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto variant : {PMAppearanceVariant::light, PMAppearanceVariant::dark}) {
        // A fresh page for each variant, destroyed at the end of the pass together with its layout
        // and banners, which are its children.
        PMThemedView page(&PMTheme::windowBackground);
        page.setFixedWidth(760);
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
        // Three extension states and the daemon's unavailable state, stacked top to bottom in this
        // order.
        for (const auto& value : {display(ExtensionBannerState::needsApproval), display(ExtensionBannerState::needsReboot),
                                  display(ExtensionBannerState::failed), display(DaemonBannerState::unavailable)}) {
            auto* banner = new ExtensionStatusBanner(&page);
            layout->addWidget(banner);
            banner->configure(value);
        }
        PMAppearance::setWidgetVariant(&page, variant);
        page.show();
        // adjustSize fits the height to the four banners at the fixed width of 760, and
        // processEvents lets pending layout and paint events run before the grab.
        page.adjustSize();
        QApplication::processEvents();
        // Gives dashboard-banner-light.png or dashboard-banner-dark.png, and each run overwrites
        // the files of the previous one.
        const QString file = QStringLiteral("%1/dashboard-banner-%2.png")
                                 .arg(folder, variant == PMAppearanceVariant::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        ASSERT_TRUE(page.grab().save(file));
        // A file that was written but left empty also fails.
        EXPECT_GT(QFileInfo(file).size(), 0);
    }
}

} // namespace
} // namespace pellmark::test
