/*
 * Looks up symbol SVGs in the Qt resource system, renders them at a pixel size scaled by the
 * device pixel ratio, and replaces their colour with one tint. hasSymbol() registers the library's
 * resources before any lookup, and symbolPixmap() goes through it first.
 */
#include "ui/style/PMIcons.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// The icons are compiled into the static library; its resources need
// registering by hand, once, outside any namespace.
static void registerKitIcons() {
    // The static's initialiser makes the registration happen once, on first use.
    static const bool registered = [] {
        Q_INIT_RESOURCE(pm_icons);
        return true;
    }();
    (void)registered;
}

namespace pellmark {
namespace {

QString symbolPath(const QString& name) { return QStringLiteral(":/pellmark/icons/%1.svg").arg(name); }

} // namespace

bool hasSymbol(const QString& name) {
    registerKitIcons();
    // Empty names are rejected before the resource lookup.
    return !name.isEmpty() && QFile::exists(symbolPath(name));
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& tint, qreal devicePixelRatio) {
    if (!hasSymbol(name)) return {};
    QSvgRenderer renderer(symbolPath(name));
    // Size 16 at ratio 2 gives a 32 x 32 pixmap, shown at 16 logical pixels once the ratio is set
    // below; 15 at 1.5 truncates 22.5 to 22.
    const int pixels = static_cast<int>(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return tinted(pixmap, tint);
}

QPixmap tinted(const QPixmap& source, const QColor& tint) {
    QPixmap result = source;
    QPainter painter(&result);
    // SourceIn paints the tint only where the picture has alpha, scaled by that alpha, so the
    // shape and its antialiased edges survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(result.size())), tint);
    return result;
}

} // namespace pellmark
