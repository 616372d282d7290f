// A section title: a headline with room above it, or a compact caption.
#pragma once

#include "ui/style/PMLabel.hpp"

namespace pellmark {

enum class PMSectionHeaderStyle { standard, compact };

class PMSectionHeader : public QWidget {
public:
    PMSectionHeader(const QString& title, PMSectionHeaderStyle style, QWidget* parent = nullptr);

    // The accessible name keeps the title given at construction.
    QString title() const { return titleLabel_->text(); }
    void setTitle(const QString& title) { titleLabel_->setText(title); }
    PMSectionHeaderStyle style() const { return style_; }
    PMLabel* titleLabel() const { return titleLabel_; }

private:
    PMLabel* titleLabel_;
    PMSectionHeaderStyle style_;
};

} // namespace pellmark
