/*
 * Builds a section title whose font and margins follow the style. Standard uses the headline font
 * with 24 above and 8 below; compact uses a semibold caption with 6 below only.
 */
#include "ui/containers/PMSectionHeader.hpp"

#include "ui/theme/PMTypography.hpp"

#include <QVBoxLayout>

namespace pellmark {

PMSectionHeader::PMSectionHeader(const QString& title, PMSectionHeaderStyle style, QWidget* parent)
    : QWidget(parent),
      titleLabel_(new PMLabel(title,
                              style == PMSectionHeaderStyle::standard ? PMTypography::headline()
                                                                      : PMTypography::captionSemibold(),
                              &PMTheme::textPrimary, this)),
      style_(style) {
    auto* layout = new QVBoxLayout(this);
    if (style == PMSectionHeaderStyle::standard) {
        layout->setContentsMargins(0, 24, 0, 8);
    } else {
        layout->setContentsMargins(0, 0, 0, 6);
    }
    layout->addWidget(titleLabel_);
    // The fixed vertical policy keeps the header at its own height inside a column.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // For example, "Section: General"; setTitle does not change it.
    setAccessibleName(QStringLiteral("Section: ") + title);
}

} // namespace pellmark
