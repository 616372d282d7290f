/*
 * Turns PMAppearance's change notices into a queued callback and a signal for the application, and
 * maps the three appearance modes onto forced darkness. One manager is created on first use; its
 * constructor registers the observer and never removes it, and each notice is re-posted to the
 * event loop before it is handled.
 */
#include "ui/animation/PMAppearanceManager.hpp"

#include "ui/appearance/PMAppearance.hpp"

#include <QPointer>

namespace pellmark {

// Allocated on first call and never deleted, so the observer registered in the constructor always
// has a live `this`.
PMAppearanceManager& PMAppearanceManager::shared() {
    static auto* manager = new PMAppearanceManager;
    return *manager;
}

PMAppearanceManager::PMAppearanceManager() {
    // Each notice is handled later, on the event loop, after the change
    // that caused it has finished.
    PMAppearance::shared().addChangeObserver([this] {
        QPointer<PMAppearanceManager> guarded(this);
        QMetaObject::invokeMethod(
            this,
            [guarded] {
                // Darkness is read when the queued call runs, not when the notice arrives, so the
                // value reported is the one after the change.
                if (guarded) guarded->handleChange();
            },
            Qt::QueuedConnection);
    });
}

bool PMAppearanceManager::isDarkMode() const { return PMAppearance::shared().applicationIsDark(); }

void PMAppearanceManager::setAppearanceMode(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::light: PMAppearance::shared().setForcedDarkness(false); break;
    case AppearanceMode::dark: PMAppearance::shared().setForcedDarkness(true); break;
    // Clearing the forced value hands darkness back to the environment's preference.
    case AppearanceMode::system: PMAppearance::shared().setForcedDarkness(std::nullopt); break;
    }
}

void PMAppearanceManager::handleChange() {
    const bool dark = isDarkMode();
    if (onAppearanceChange) onAppearanceChange(dark);
    emit appearanceDidChange(dark);
}

} // namespace pellmark
