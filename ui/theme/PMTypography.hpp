// The kit's type scale: the platform's default family at fixed sizes and
// weights. Sizes are pixels (Qt's device-independent points), not the
// font system's points, so text is as large as the rest of the geometry.
#pragma once

#include <QFont>

namespace pellmark {

struct PMTypography {
    static QFont largeTitle();      // 28 bold
    static QFont title();           // 22 semibold
    static QFont headline();        // 17 semibold
    static QFont body();            // 13 regular
    static QFont bodyMedium();      // 13 medium
    static QFont caption();         // 11 regular
    static QFont captionSemibold(); // 11 semibold

    static QFont systemFont(int pixelSize, QFont::Weight weight);
};

} // namespace pellmark
