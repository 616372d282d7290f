// A plain area painted in one theme colour, named by its slot.
#pragma once

#include "ui/style/PMThemed.hpp"

namespace pellmark {

class PMThemedView : public PMThemed<QWidget> {
public:
    explicit PMThemedView(PMThemeSlot background, QWidget* parent = nullptr);
    PMThemeSlot backgroundSlot() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PMThemeSlot background_;
};

} // namespace pellmark
