// A one-point separator line, inset from both ends by a padding the owner
// may change later.
#pragma once

#include "ui/style/PMThemed.hpp"

namespace pellmark {

class PMDivider : public PMThemed<QWidget> {
public:
    explicit PMDivider(int horizontalPadding = 0, QWidget* parent = nullptr);

    int horizontalPadding() const { return horizontalPadding_; }
    void setHorizontalPadding(int padding);
    // The painted line, in the divider's coordinates.
    QRect lineRect() const { return {horizontalPadding_, 0, std::max(0, width() - 2 * horizontalPadding_), 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int horizontalPadding_;
};

} // namespace pellmark
