/*
 * Builds a two-button confirmation card and shows it in a PMModalWindow, either as a sheet on a
 * parent window or in an application-modal loop. Each present call runs prepare(), which adds the
 * modal's own shared_ptr to a static list so the modal stays alive while shown, then builds a
 * fresh window and view. Button clicks and Escape reach confirmTapped() or cancelTapped() through
 * weak pointers, and each runs the owner's callback before close() takes the modal off the list
 * and dismisses the window. Instances must come from make(), because shared_from_this() needs an
 * owning shared_ptr.
 */
#include "ui/modals/PMConfirmationModal.hpp"

#include "ui/controls/PMFilledButton.hpp"
#include "ui/controls/PMOutlineButton.hpp"
#include "ui/modals/PMModalWindow.hpp"
#include "ui/style/PMLabel.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmark {
namespace {

// A function-local static, built on first use and shared by every modal.
std::vector<std::shared_ptr<PMConfirmationModal>>& modalsOnScreen() {
    static std::vector<std::shared_ptr<PMConfirmationModal>> modals;
    return modals;
}

} // namespace

std::shared_ptr<PMConfirmationModal> PMConfirmationModal::make(const QString& title, const QString& message,
                                                               const QString& confirmTitle, const QString& cancelTitle,
                                                               bool isDestructive) {
    // The constructor is private, so std::make_shared cannot reach it; a plain new is wrapped
    // instead.
    return std::shared_ptr<PMConfirmationModal>(
        new PMConfirmationModal(title, message, confirmTitle, cancelTitle, isDestructive));
}

PMConfirmationModal::PMConfirmationModal(QString title, QString message, QString confirmTitle, QString cancelTitle,
                                         bool isDestructive)
    : title_(std::move(title)), message_(std::move(message)), confirmTitle_(std::move(confirmTitle)),
      cancelTitle_(std::move(cancelTitle)), isDestructive_(isDestructive) {}

// The QPointer is null if the window is already gone; otherwise deletion waits for the event loop.
PMConfirmationModal::~PMConfirmationModal() {
    if (modalWindow_) modalWindow_->deleteLater();
}

const std::vector<std::shared_ptr<PMConfirmationModal>>& PMConfirmationModal::activeModals() { return modalsOnScreen(); }

QWidget* PMConfirmationModal::makeView() {
    auto* root = new QWidget;
    auto* title = new PMLabel(title_, PMTypography::title(), &PMTheme::textPrimary, root);
    title->setAlignment(Qt::AlignCenter);
    auto* message = new PMLabel(message_, PMTypography::body(), &PMTheme::textSecondary, root);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    // 600 - 48 = 552, which leaves room for the 24-pixel margins on each side set below.
    message->setMaximumWidth(windowWidth - 48);

    auto* cancel = new PMOutlineButton(cancelTitle_, std::nullopt, QStringLiteral("confirmation-cancel"), root);
    PMTextButton* confirm = nullptr;
    if (isDestructive_) {
        confirm = new PMDestructiveButton(confirmTitle_, QStringLiteral("confirmation-confirm"), root);
    } else {
        confirm = new PMFilledButton(confirmTitle_, std::nullopt, QStringLiteral("confirmation-confirm"), root);
    }
    // Both buttons take the widest natural width, never less than 100: hints of 80 and 130 give
    // 130 to each.
    const int buttonWidth = std::max({100, cancel->sizeHint().width(), confirm->sizeHint().width()});
    for (auto* button : {static_cast<PMTextButton*>(cancel), confirm}) button->setFixedSize(buttonWidth, 36);
    // The lambdas hold only a weak pointer, so they never keep the modal alive; once it is gone a
    // click does nothing. Each connection also ends when root is destroyed.
    std::weak_ptr<PMConfirmationModal> weak = weak_from_this();
    QObject::connect(cancel, &QAbstractButton::clicked, root, [weak] {
        if (auto modal = weak.lock()) modal->cancelTapped();
    });
    QObject::connect(confirm, &QAbstractButton::clicked, root, [weak] {
        if (auto modal = weak.lock()) modal->confirmTapped();
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Equal stretches on both sides keep the button pair centred horizontally.
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // Stretches above and below centre the whole column vertically in the window.
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(message);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch(1);
    // The keyboard starts on cancel, the non-confirming answer.
    cancel->setFocus(Qt::OtherFocusReason);
    return root;
}

void PMConfirmationModal::prepare() {
    // The list entry is what keeps the modal alive while shown. Presenting twice pushes it twice;
    // close() removes every copy.
    modalsOnScreen().push_back(shared_from_this());
    // A window left from an earlier present is scheduled for deletion before the new one replaces
    // it.
    if (modalWindow_) modalWindow_->deleteLater();
    modalWindow_ = new PMModalWindow(QSize(windowWidth, windowHeight));
    modalWindow_->setContent(makeView());
    std::weak_ptr<PMConfirmationModal> weak = weak_from_this();
    // Escape goes through cancelTapped(), so onCancel runs just as for the cancel button.
    modalWindow_->onEscape = [weak] {
        if (auto modal = weak.lock()) modal->cancelTapped();
    };
}

void PMConfirmationModal::presentAsSheet(QWidget* parent) {
    prepare();
    modalWindow_->presentAsSheet(parent);
}

void PMConfirmationModal::presentModal() {
    prepare();
    // Blocks inside the window's exec() until close() dismisses it.
    modalWindow_->presentModal();
}

void PMConfirmationModal::confirmTapped() {
    // The callback runs while the modal is still listed and its window still shown; close()
    // follows.
    if (onConfirm) onConfirm();
    close();
}

void PMConfirmationModal::cancelTapped() {
    if (onCancel) onCancel();
    close();
}

void PMConfirmationModal::close() {
    // Held until the end: leaving the list may drop the last reference.
    const auto keep = shared_from_this();
    auto& modals = modalsOnScreen();
    // Erases every entry equal to this modal, not just the first.
    modals.erase(std::remove(modals.begin(), modals.end(), keep), modals.end());
    if (modalWindow_) modalWindow_->dismiss();
}

} // namespace pellmark
