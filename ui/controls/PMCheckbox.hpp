// A check box drawn in the kit's colours. onToggle hears the user's flips
// (click or Space); writing setChecked() in code is silent.
#pragma once

#include "ui/controls/PMButtonBase.hpp"

#include <functional>

namespace pellmark {

class PMCheckbox : public PMButtonBase {
public:
    static constexpr int boxSide = 16;
    static constexpr int titleGap = 8;

    PMCheckbox(const QString& title, bool isChecked, QWidget* parent = nullptr);

    bool checkedState() const { return isChecked(); }
    // Also the accessible value: "1" or "0".
    void setCheckedState(bool checked);

    std::function<void(bool)> onToggle;

    QColor titleColor() const;
    QColor boxFill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent* event) override;

private:
    void describeState();
};

} // namespace pellmark
