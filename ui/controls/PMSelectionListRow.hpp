// A selectable list entry, 72 points high: a one-line title with an
// optional short trailing text, and a summary of up to two lines. It is
// highlighted while selected or under the pointer; a click (or Space or
// Return when focused) calls onSelect. The owner decides the selection and
// says so through configure(). Open to subclassing.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <functional>
#include <optional>

namespace pellmark {

class PMSelectionListRow : public PMThemed<QWidget> {
public:
    static constexpr int rowHeight = 72;
    static constexpr int leadingInset = 14;
    static constexpr int trailingInset = 12;
    static constexpr double cornerRadius = 8;

    explicit PMSelectionListRow(const QString& accessibilityID = {}, QWidget* parent = nullptr);

    virtual void configure(const QString& title, const QString& summary, const std::optional<QString>& trailingText,
                           bool isSelected, const std::optional<QString>& accessibilityLabel = std::nullopt,
                           const std::optional<QString>& accessibilityValue = std::nullopt,
                           const std::optional<QString>& toolTip = std::nullopt);

    std::function<void()> onSelect;

    const QString& title() const { return title_; }
    const QString& summary() const { return summary_; }
    const QString& trailingText() const { return trailingText_; }
    bool showsTrailingText() const { return !trailingText_.isEmpty(); }
    bool isSelectedRow() const { return selected_; }
    QColor backgroundColor() const;
    // The lines the summary is shown in (at most two, the last elided).
    QStringList summaryLines() const;
    QString shownTitle() const;

    QSize sizeHint() const override { return {320, rowHeight}; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void activate();
    int textWidth() const { return width() - leadingInset - trailingInset; }

    QString title_;
    QString summary_;
    QString trailingText_;
    bool selected_ = false;
};

} // namespace pellmark
