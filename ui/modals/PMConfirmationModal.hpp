// A question with two answers in a 600 x 300 card: cancel on the leading
// side, confirm (red when destructive) on the trailing side. It keeps
// itself alive while shown, calls onConfirm or onCancel while still on
// screen, then closes. Escape answers cancel.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace pellmark {

class PMModalWindow;

class PMConfirmationModal : public std::enable_shared_from_this<PMConfirmationModal> {
public:
    static constexpr int windowWidth = 600;
    static constexpr int windowHeight = 300;

    static std::shared_ptr<PMConfirmationModal> make(const QString& title, const QString& message,
                                                     const QString& confirmTitle, const QString& cancelTitle,
                                                     bool isDestructive);
    ~PMConfirmationModal();

    void presentAsSheet(QWidget* parent);
    // Returns after a button (or Escape) closed the modal.
    void presentModal();

    std::function<void()> onConfirm;
    std::function<void()> onCancel;

    PMModalWindow* modalWindow() const { return modalWindow_; }
    // The modals on screen; a modal leaves this list when it closes.
    static const std::vector<std::shared_ptr<PMConfirmationModal>>& activeModals();

    void confirmTapped();
    void cancelTapped();

private:
    PMConfirmationModal(QString title, QString message, QString confirmTitle, QString cancelTitle, bool isDestructive);

    void prepare();
    QWidget* makeView();
    void close();

    QString title_;
    QString message_;
    QString confirmTitle_;
    QString cancelTitle_;
    bool isDestructive_;
    QPointer<PMModalWindow> modalWindow_;
};

} // namespace pellmark
