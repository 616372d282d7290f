/*
 * Applies a window configuration by turning the two title-bar flags into window properties and
 * attaching a helper child object, found again by its object name. The helper paints the chosen
 * theme slot into the window's palette at once, then again on every appearance change event.
 * apply() deletes any earlier helper before making a new one, so repeated calls leave exactly one.
 */
#include "ui/style/PMWindowThemeConfiguration.hpp"

#include "ui/appearance/PMAppearance.hpp"
#include "ui/theme/PMThemeManager.hpp"

#include <QEvent>
#include <QWidget>

namespace pellmark {
namespace {

// Repaints the window's background slot whenever the look or the theme
// changes; one per window, replaced by a later apply().
class PMWindowBackground : public QObject {
public:
    PMWindowBackground(QWidget* window, PMThemeSlot slot) : QObject(window), window_(window), slot_(slot) {
        setObjectName(QStringLiteral("pm-window-background"));
        window->installEventFilter(this);
        paint();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false lets the change event go on to the window and to any other filter.
        if (watched == window_ && event->type() == PMAppearance::changeEventType()) paint();
        return false;
    }

private:
    void paint() {
        QPalette palette = window_->palette();
        // The theme is read anew on every paint, never kept, so the current theme and look are
        // used each time.
        palette.setColor(QPalette::Window, ((*currentTheme()).*slot_)().resolved(PMAppearance::variantFor(window_)));
        window_->setPalette(palette);
        // Without autofill the palette's Window colour is not drawn behind the widget.
        window_->setAutoFillBackground(true);
    }

    QWidget* window_;
    PMThemeSlot slot_;
};

} // namespace

void PMWindowThemeConfiguration::apply(QWidget* window) const {
    if (transparentTitleBar) window->setProperty("pmTransparentTitleBar", true);
    if (hideTitle) window->setProperty("pmHideTitle", true);
    // Direct children only, so a helper on a nested widget is left alone; when there is none,
    // findChild gives null and deleting null does nothing.
    delete window->findChild<QObject*>(QStringLiteral("pm-window-background"), Qt::FindDirectChildrenOnly);
    new PMWindowBackground(window, background);
}

} // namespace pellmark
