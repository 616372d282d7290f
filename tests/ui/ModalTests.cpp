/*
 * Tests the confirmation modal, the bare modal window and the sheet controller against a shown 800
 * by 500 parent. Covered are window-modal sheets and application-modal presentation, buttons and
 * Escape, and the order of callback and close. PMConfirmationModal::activeModals() is expected to
 * hold a presented modal even after the caller drops its pointer, and to be empty once a button or
 * Escape closes it. Tests flush deferred deletions at the end so objects queued for deletion are
 * destroyed within the test.
 */
#include "tests/ui/KitTestSupport.hpp"

#include "ui/containers/PMThemedView.hpp"
#include "ui/controls/PMFilledButton.hpp"
#include "ui/controls/PMOutlineButton.hpp"
#include "ui/modals/PMConfirmationModal.hpp"
#include "ui/modals/PMModalWindow.hpp"
#include "ui/modals/PMSheetController.hpp"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace pellmark::test {
namespace {

class ModalTest : public KitTest {
protected:
    // The parent window is shown before each test so that sheets have an on-screen window to
    // attach to.
    void SetUp() override {
        KitTest::SetUp();
        parent_.resize(800, 500);
        parent_.show();
    }
    QWidget* parentWindow() { return &parent_; }

private:
    QWidget parent_;
};

// Looks up a modal button by object name; the result is null if there is none.
PMTextButton* modalButton(PMConfirmationModal& modal, const char* name) {
    return modal.modalWindow()->findChild<PMTextButton*>(QString::fromLatin1(name));
}

TEST_F(ModalTest, ConfirmRunsWhileTheSheetIsShownThenCloses) {
    // A weak_ptr watches the modal's lifetime without keeping it alive.
    std::weak_ptr<PMConfirmationModal> watch;
    {
        // The last argument true makes the confirm button destructive; false, as in the next test,
        // gives a filled button.
        auto modal = PMConfirmationModal::make(QStringLiteral("Remove rule?"), QStringLiteral("It cannot be undone."),
                                               QStringLiteral("Remove"), QStringLiteral("Cancel"), true);
        watch = modal;
        bool shownDuringCallback = false;
        int cancels = 0;
        // Records visibility from inside the callback; true shows the confirm callback runs before
        // the sheet closes.
        modal->onConfirm = [&] { shownDuringCallback = modal->modalWindow()->isVisible(); };
        modal->onCancel = [&] { ++cancels; };
        modal->presentAsSheet(parentWindow());
        PMModalWindow* window = modal->modalWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowModality(), Qt::WindowModal);
        EXPECT_EQ(window->sheetParentWindow(), parentWindow());
        EXPECT_EQ(window->size(), QSize(600, 300));
        EXPECT_EQ(PMConfirmationModal::activeModals().size(), 1u);

        auto* confirm = modalButton(*modal, "confirmation-confirm");
        auto* cancel = modalButton(*modal, "confirmation-cancel");
        ASSERT_NE(confirm, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_NE(dynamic_cast<PMDestructiveButton*>(confirm), nullptr);
        // Cancel sits left of confirm, both the same width, 36 high and at least 100 wide.
        EXPECT_LT(cancel->mapTo(window, QPoint()).x(), confirm->mapTo(window, QPoint()).x());
        EXPECT_EQ(cancel->width(), confirm->width());
        EXPECT_EQ(confirm->height(), 36);
        EXPECT_GE(confirm->width(), 100);

        QTest::mouseClick(confirm, Qt::LeftButton);
        EXPECT_TRUE(shownDuringCallback);
        EXPECT_EQ(cancels, 0);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(PMConfirmationModal::activeModals().empty());
    }
    // Nobody kept it: gone once closed.
    EXPECT_TRUE(watch.expired());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The shared pointer is dropped when the block ends, yet the modal stays registered and its window
// usable until Escape cancels it.
TEST_F(ModalTest, AModalNobodyHoldsStaysAliveWhileShownAndEscapeCancels) {
    int cancels = 0;
    PMModalWindow* window = nullptr;
    {
        auto modal = PMConfirmationModal::make(QStringLiteral("Quit?"), QString(), QStringLiteral("Quit"),
                                               QStringLiteral("Stay"), false);
        modal->onCancel = [&cancels] { ++cancels; };
        modal->presentAsSheet(parentWindow());
        window = modal->modalWindow();
    }
    ASSERT_EQ(PMConfirmationModal::activeModals().size(), 1u);
    EXPECT_NE(dynamic_cast<PMFilledButton*>(
                  window->findChild<PMTextButton*>(QStringLiteral("confirmation-confirm"))),
              nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(PMConfirmationModal::activeModals().empty());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ModalTest, PresentModalReturnsOnlyAfterAButtonAndItsCallback) {
    auto modal = PMConfirmationModal::make(QStringLiteral("Continue?"), QStringLiteral("Message"), QStringLiteral("Yes"),
                                           QStringLiteral("No"), false);
    bool confirmed = false;
    modal->onConfirm = [&] { confirmed = true; };
    // The zero-delay timer fires inside presentModal's wait and clicks confirm; presentModal
    // returns only after that click and its callback.
    QTimer::singleShot(0, [&] { QTest::mouseClick(modalButton(*modal, "confirmation-confirm"), Qt::LeftButton); });
    modal->presentModal();
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(modal->modalWindow()->isVisible());
    EXPECT_EQ(modal->modalWindow()->windowModality(), Qt::ApplicationModal);
    // Neither callback set: either button still closes.
    auto quiet = PMConfirmationModal::make(QStringLiteral("T"), QString(), QStringLiteral("OK"), QStringLiteral("No"), false);
    // With neither callback set, cancel still hides the window.
    quiet->presentAsSheet(parentWindow());
    QTest::mouseClick(modalButton(*quiet, "confirmation-cancel"), Qt::LeftButton);
    EXPECT_FALSE(quiet->modalWindow()->isVisible());
}

TEST_F(ModalTest, ModalWindowContentIsReplacedWhole) {
    PMModalWindow window(QSize(300, 200));
    auto* first = new QLabel(QStringLiteral("first"));
    auto* second = new QLabel(QStringLiteral("second"));
    window.setContent(first);
    // Setting new content removes the old; after deferred deletions only the second label remains.
    window.setContent(second);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto labels = window.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0], second);
    window.presentAsSheet(parentWindow());
    EXPECT_TRUE(window.isVisible());
    // Escape hides the window and clears its sheet parent.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.sheetParentWindow(), nullptr);
}

TEST_F(ModalTest, SheetControllerCallsItsHandlerAfterTheSheetEnded) {
    auto* content = new QLabel(QStringLiteral("content"));
    content->setMinimumSize(320, 200);
    PMSheetController sheet(content);
    // The sheet is sized to fit its content's minimum of 320 by 200.
    EXPECT_GE(sheet.width(), 320);
    bool hiddenWhenTold = false;
    int told = 0;
    // The handler runs once per ending, after the sheet is hidden.
    sheet.presentAsSheet(parentWindow(), [&] {
        ++told;
        hiddenWhenTold = !sheet.isVisible();
    });
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    sheet.dismiss();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(hiddenWhenTold);

    // Escape ends it too; a window that is no sheet is only hidden.
    sheet.presentAsSheet(parentWindow(), [&] { ++told; });
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(told, 2);
    // Shown without presentAsSheet, dismiss only hides it and calls no handler, so the count stays
    // 2.
    sheet.show();
    sheet.dismiss();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(told, 2);

    PMSheetController sized(new QLabel(QStringLiteral("x")), QSize(400, 240));
    EXPECT_EQ(sized.size(), QSize(400, 240));
    sized.presentAsSheet(parentWindow(), [&] { ++told; });
    // dismiss(3) stores 3 as the result and calls the handler; an explicit size of 400 by 240 is
    // kept exactly.
    sized.dismiss(3);
    EXPECT_EQ(sized.result(), 3);
    EXPECT_EQ(told, 3);
}

} // namespace
} // namespace pellmark::test
