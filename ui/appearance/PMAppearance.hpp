// The look the kit paints in, and the one place that tells every kit
// widget to recolour. The look comes from the installed
// AppearanceEnvironment (light when none is installed), unless the
// application forces light or dark; a widget may be given a look of its
// own, which its children inherit (as a window or a preview would).
//
// A change of look is sent to every widget as a PMAppearance change event
// (kit widgets recolour on it, see PMThemed) and to the application as a
// new palette, so plain Qt widgets follow too. UI thread only.
#pragma once

#include "ui/appearance/AppearanceEnvironment.hpp"
#include "ui/appearance/PMAppearanceVariant.hpp"

#include <QEvent>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QPalette;
class QWidget;

namespace pellmark {

class PMAppearance {
public:
    static PMAppearance& shared();

    // Installs the environment and recolours everything for it.
    void setEnvironment(std::shared_ptr<AppearanceEnvironment> environment);

    bool reducedMotion() const { return environment_ && environment_->reducedMotion(); }
    bool increasedContrast() const { return environment_ && environment_->increasedContrast(); }
    // The application's darkness, forced or the environment's.
    bool applicationIsDark() const;
    void setForcedDarkness(std::optional<bool> dark);

    PMAppearanceVariant applicationVariant() const;
    // The look of one widget: its own or nearest ancestor's, else the
    // application's.
    static PMAppearanceVariant variantFor(const QWidget* widget);
    // Gives the widget (and so its children) a look of its own; none
    // returns it to the application's. Recolours the widget's tree.
    static void setWidgetVariant(QWidget* widget, std::optional<PMAppearanceVariant> variant);

    // Recolours a widget and everything in it; for a window moved under a
    // parent of another look (a sheet), which Qt tells nothing.
    static void recolourTree(QWidget* widget);

    static QEvent::Type changeEventType();
    static QPalette paletteFor(PMAppearanceVariant variant);

    // Recolours every widget (and the application palette); run when the
    // environment, the forced look or the theme changes.
    void broadcastChange();

    // Told after every broadcast; the token removes it.
    int addChangeObserver(std::function<void()> observer);
    void removeChangeObserver(int token) { observers_.erase(token); }

private:
    std::shared_ptr<AppearanceEnvironment> environment_;
    std::optional<bool> forcedDarkness_;
    std::map<int, std::function<void()>> observers_;
    int nextToken_ = 0;
};

} // namespace pellmark
