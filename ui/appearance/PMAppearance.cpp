/*
 * Holds the process-wide appearance state (the installed environment, an optional forced darkness
 * and the observers) and turns it into Qt palettes and a custom change event. A widget's own look
 * is stored as an int dynamic property, which is found by walking up its parents. broadcastChange
 * is the single fan-out: it sets the application palette, refreshes the palettes of widgets with a
 * look of their own, sends the change event to every widget, and then calls the observers.
 */
#include "ui/appearance/PMAppearance.hpp"

#include "ui/theme/PMThemeManager.hpp"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <vector>

namespace pellmark {
namespace {

constexpr const char* variantProperty = "pmAppearanceVariant";

// Sent synchronously, so the widget has handled the event before sendEvent returns.
void sendChange(QWidget* widget) {
    QEvent event(PMAppearance::changeEventType());
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

PMAppearance& PMAppearance::shared() {
    static PMAppearance appearance;
    return appearance;
}

// The old environment's handler is cleared so a replaced environment can no longer start
// broadcasts; a null environment is allowed and reads as light, normal contrast and full motion.
void PMAppearance::setEnvironment(std::shared_ptr<AppearanceEnvironment> environment) {
    if (environment_) environment_->setChangeHandler({});
    environment_ = std::move(environment);
    if (environment_) environment_->setChangeHandler([this] { broadcastChange(); });
    broadcastChange();
}

bool PMAppearance::applicationIsDark() const {
    // Forced darkness wins over the environment; with neither, the look is light.
    if (forcedDarkness_) return *forcedDarkness_;
    return environment_ && environment_->prefersDark();
}

void PMAppearance::setForcedDarkness(std::optional<bool> dark) {
    forcedDarkness_ = dark;
    broadcastChange();
}

PMAppearanceVariant PMAppearance::applicationVariant() const {
    return classifyAppearance(applicationIsDark(), increasedContrast());
}

PMAppearanceVariant PMAppearance::variantFor(const QWidget* widget) {
    // The walk starts at the widget itself, so the nearest widget with the property decides, and a
    // closer override beats an ancestor's.
    for (auto* current = widget; current != nullptr; current = current->parentWidget()) {
        const auto value = current->property(variantProperty);
        if (value.isValid()) return static_cast<PMAppearanceVariant>(value.toInt());
    }
    return shared().applicationVariant();
}

void PMAppearance::setWidgetVariant(QWidget* widget, std::optional<PMAppearanceVariant> variant) {
    if (variant) {
        // The palette is set here as well, because broadcastChange only refreshes it on later
        // changes.
        widget->setProperty(variantProperty, static_cast<int>(*variant));
        widget->setPalette(paletteFor(*variant));
    } else {
        // Clearing the property makes variantFor fall through to an ancestor's look or the
        // application's.
        widget->setProperty(variantProperty, QVariant());
        widget->setPalette(QPalette());
    }
    recolourTree(widget);
}

void PMAppearance::recolourTree(QWidget* widget) {
    sendChange(widget);
    // findChildren searches recursively by default, so every descendant gets the event, after the
    // widget itself.
    for (auto* child : widget->findChildren<QWidget*>()) sendChange(child);
}

QEvent::Type PMAppearance::changeEventType() {
    // The type is registered only on the first call and reused afterwards, so every sender and
    // receiver agrees on the number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QPalette PMAppearance::paletteFor(PMAppearanceVariant variant) {
    const auto theme = currentTheme();
    const auto color = [variant](const PMColor& c) { return c.resolved(variant); };
    QPalette palette;
    palette.setColor(QPalette::Window, color(theme->windowBackground()));
    palette.setColor(QPalette::WindowText, color(theme->textPrimary()));
    palette.setColor(QPalette::Base, color(theme->controlBackground()));
    palette.setColor(QPalette::AlternateBase, color(theme->cardBackground()));
    palette.setColor(QPalette::Text, color(theme->textPrimary()));
    palette.setColor(QPalette::PlaceholderText, color(theme->textSecondary()));
    palette.setColor(QPalette::Button, color(theme->controlBackground()));
    palette.setColor(QPalette::ButtonText, color(theme->textPrimary()));
    palette.setColor(QPalette::Highlight, color(theme->accent()));
    palette.setColor(QPalette::HighlightedText, color(theme->textOnAccent()));
    palette.setColor(QPalette::ToolTipBase, color(theme->cardBackground()));
    palette.setColor(QPalette::ToolTipText, color(theme->textPrimary()));
    palette.setColor(QPalette::Mid, color(theme->separator()));
    palette.setColor(QPalette::Midlight, color(theme->separator()));
    palette.setColor(QPalette::Dark, color(theme->controlBorder()));
    palette.setColor(QPalette::Light, color(theme->cardBackground()));
    // Set after the calls for all groups, so only the disabled group gets the secondary text
    // colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, color(theme->textSecondary()));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, color(theme->textSecondary()));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, color(theme->textSecondary()));
    return palette;
}

void PMAppearance::broadcastChange() {
    // Without a QApplication (for example, a core application in tests) no palettes or events are
    // touched, but observers are still told.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QApplication::setPalette(paletteFor(applicationVariant()));
        // Widgets with a look of their own keep their palette in step with
        // the theme too.
        for (auto* widget : QApplication::allWidgets()) {
            const auto value = widget->property(variantProperty);
            if (value.isValid()) widget->setPalette(paletteFor(static_cast<PMAppearanceVariant>(value.toInt())));
        }
        for (auto* widget : QApplication::allWidgets()) sendChange(widget);
    }
    // Observers are copied first so that one adding or removing observers during its call cannot
    // break iteration over the map.
    std::vector<std::function<void()>> observers;
    for (const auto& [token, observer] : observers_) observers.push_back(observer);
    for (const auto& observer : observers) observer();
}

int PMAppearance::addChangeObserver(std::function<void()> observer) {
    // Tokens count up from 0 and are never reused, so removing a stale token cannot drop a newer
    // observer.
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

} // namespace pellmark
