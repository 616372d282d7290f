/*
 * Checks the filter tab strip and the page-number control through simulated clicks and keys. Each
 * callback appends to a vector, so a test compares the full sequence of reported choices. The tab
 * tests cover selection by mouse and by keyboard, selection from code with indices outside the
 * strip, and the geometry of empty and one-tab strips. The pagination tests run a table of window
 * cases through visiblePages. They then check clamping, which arrow buttons are enabled, and which
 * page changes call onPageChanged and which stay silent.
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/controls/PMButtonBase.hpp"
#include "ui/controls/PMFilterTabs.hpp"
#include "ui/controls/PMPagination.hpp"

#include <QApplication>
#include <QTest>

#include <vector>

namespace pellmark::test {
namespace {

class NavigationTest : public KitTest {};

// The callback reads the tab's background while it runs, so the colour check below proves the tab
// already looks selected when the owner is told.
TEST_F(NavigationTest, TabsReportUserChoicesAfterLookingSelected) {
    PMFilterTabs tabs({QStringLiteral("All"), QStringLiteral("Allowed"), QStringLiteral("Blocked")}, 0,
                      QStringLiteral("dashboard-filter-control"));
    tabs.resize(300, 32);
    tabs.show();
    std::vector<int> chosen;
    QColor backgroundWhenTold;
    tabs.onSelectionChanged = [&](int index) {
        chosen.push_back(index);
        backgroundWhenTold = tabs.tabBackground(index);
    };
    // Tab 0 is the initial selection, so clicking it must not call back; only a change of
    // selection is reported.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(0).center());
    EXPECT_TRUE(chosen.empty()); // already selected
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center());
    EXPECT_EQ(chosen, std::vector<int>{2});
    EXPECT_EQ(backgroundWhenTold, currentTheme()->selectionBackground().resolved(PMAppearanceVariant::light));
    EXPECT_EQ(tabs.selectedItem(), QStringLiteral("Blocked"));

    tabs.setFocus();
    // Left from tab 2 reports 1 and the first Home reports 0. The second Home lands on the same
    // tab and adds nothing, giving {2, 1, 0}.
    QTest::keyClick(&tabs, Qt::Key_Left);
    QTest::keyClick(&tabs, Qt::Key_Home);
    QTest::keyClick(&tabs, Qt::Key_Home);
    EXPECT_EQ(chosen, (std::vector<int>{2, 1, 0}));

    // Index 2 is already selected, and -1 and 3 lie outside three tabs. None of these calls moves
    // the selection or calls back, so three choices stay recorded.
    tabs.selectTab(2);
    tabs.selectTab(-1);
    tabs.selectTab(3);
    EXPECT_EQ(tabs.selectedIndex(), 2);
    EXPECT_EQ(chosen.size(), 3u);
    EXPECT_EQ(tabs.height(), 32);
    // Three tabs have one divider between each neighbouring pair, two in all; the empty and single
    // strips below have none.
    EXPECT_EQ(tabs.dividerCount(), 2);
    // Equal shares of the width.
    EXPECT_LE(std::abs(tabs.tabRect(0).width() - tabs.tabRect(2).width()), 1);
}

TEST_F(NavigationTest, TabStripsWithoutItemsOrOutOfRangeSelection) {
    // An empty strip keeps selectedIndex at 0 but has no selected item, so selectedItem rather
    // than the index shows whether anything is chosen.
    PMFilterTabs empty({}, 0);
    EXPECT_EQ(empty.dividerCount(), 0);
    EXPECT_EQ(empty.height(), 32);
    empty.selectTab(0);
    EXPECT_EQ(empty.selectedIndex(), 0);
    EXPECT_FALSE(empty.selectedItem().has_value());
    // Initial index 7 is past the only tab. That tab still fills the whole 120 by 32 strip, and
    // its background alpha is 0, so the out-of-range index selects nothing.
    PMFilterTabs single({QStringLiteral("Only")}, 7);
    single.resize(120, 32);
    EXPECT_EQ(single.dividerCount(), 0);
    EXPECT_EQ(single.tabRect(0), QRect(0, 0, 120, 32));
    EXPECT_EQ(single.tabBackground(0).alpha(), 0);
}

// One row of the window table: the total pages, the most page buttons shown, the current page, and
// the expected first and last page of the window.
struct WindowCase {
    int total;
    int max;
    int current;
    int first;
    int last;
};

TEST_F(NavigationTest, PageWindowAroundTheCurrentPage) {
    // With 10 pages and 5 shown, the window centres on the current page where it can: page 4 gives
    // 2..6 and page 7 gives 5..9. Near the ends it is pinned, so page 3 gives 1..5 and page 10
    // gives 6..10. Three pages all fit at 1..3, and a maximum of 1 at page 6 shows just 6.
    const WindowCase cases[] = {
        {10, 5, 1, 1, 5}, {10, 5, 3, 1, 5}, {10, 5, 4, 2, 6},  {10, 5, 7, 5, 9},  {10, 5, 8, 6, 10},
        {10, 5, 10, 6, 10}, {3, 5, 2, 1, 3}, {10, 4, 5, 3, 7}, {10, 4, 1, 1, 4}, {10, 1, 6, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << "/" << c.max << " at " << c.current);
        PMPagination pagination(c.total, c.current);
        pagination.setMaxVisiblePages(c.max);
        const auto pages = pagination.visiblePages();
        ASSERT_FALSE(pages.isEmpty());
        EXPECT_EQ(pages.first(), c.first);
        EXPECT_EQ(pages.last(), c.last);
        // One page button exists per visible page number.
        EXPECT_EQ(pagination.pageButtons().size(), pages.size());
    }
}

TEST_F(NavigationTest, PaginationClampsAndCallsBackOnEveryPageChange) {
    // A total of zero is raised to one page, and the requested page 5 is clamped to it. This
    // leaves both arrow buttons disabled.
    PMPagination none(0, 5);
    EXPECT_EQ(none.totalPages(), 1);
    EXPECT_EQ(none.currentPage(), 1);
    EXPECT_FALSE(none.prevButton()->isEnabled());
    EXPECT_FALSE(none.nextButton()->isEnabled());
    EXPECT_EQ(none.pageButtons().size(), 1);

    // Page 20 of 10 is clamped to the last page, so Next starts disabled.
    PMPagination pagination(10, 20);
    EXPECT_EQ(pagination.currentPage(), 10);
    EXPECT_FALSE(pagination.nextButton()->isEnabled());
    pagination.show();
    std::vector<int> pages;
    pagination.onPageChanged = [&](int page) { pages.push_back(page); };
    // Setting the page already shown is silent. Page 0 is clamped to 1 and reported as 1.
    pagination.setCurrentPage(10);
    EXPECT_TRUE(pages.empty());
    pagination.setCurrentPage(0);
    EXPECT_EQ(pages, std::vector<int>{1});

    QTest::mouseClick(pagination.nextButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(pagination.currentPage(), 2);
    // From page 2, the last visible page button is page 5, so the click jumps there and reports 5.
    // End then goes to page 10.
    QTest::mouseClick(pagination.pageButtons().last(), Qt::LeftButton);
    EXPECT_EQ(pagination.currentPage(), 5);
    pagination.setFocus();
    QTest::keyClick(&pagination, Qt::Key_End);
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 5, 10}));

    // A smaller total moves the page without calling back.
    pagination.setCurrentPage(7);
    // Page 7 is reported first. Shrinking to 3 pages then clamps the current page to 3 without a
    // callback, so the last recorded page stays 7.
    pagination.setTotalPages(3);
    EXPECT_EQ(pagination.currentPage(), 3);
    EXPECT_EQ(pages.back(), 7);
    const auto before = pagination.pageButtons();
    pagination.setTotalPages(3); // rebuilt even when nothing changed
    EXPECT_NE(pagination.pageButtons().first(), before.first());
    // Delivers any deferred deletions queued during the rebuilds before the test ends.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace pellmark::test
