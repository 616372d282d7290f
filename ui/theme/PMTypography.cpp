/*
 * Builds the kit's fonts from the application's default font, overriding only pixel size and
 * weight, so the family and other settings follow the application font as it is at call time.
 */
#include "ui/theme/PMTypography.hpp"

#include <QGuiApplication>

namespace pellmark {

QFont PMTypography::systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // The pixel size replaces any point size the application font had.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont PMTypography::largeTitle() { return systemFont(28, QFont::Bold); }
QFont PMTypography::title() { return systemFont(22, QFont::DemiBold); }
QFont PMTypography::headline() { return systemFont(17, QFont::DemiBold); }
QFont PMTypography::body() { return systemFont(13, QFont::Normal); }
QFont PMTypography::bodyMedium() { return systemFont(13, QFont::Medium); }
QFont PMTypography::caption() { return systemFont(11, QFont::Normal); }
QFont PMTypography::captionSemibold() { return systemFont(11, QFont::DemiBold); }

} // namespace pellmark
