// The desktop's settings as the freedesktop settings portal publishes them
// (org.freedesktop.appearance "color-scheme" and "contrast", GNOME's
// "enable-animations"), over the session bus, following their changes.
// Without a portal it falls back to the palette the desktop gave the
// application at start. TOLVANE_APPEARANCE=dark or light overrides the
// darkness (for development and screenshots).
#pragma once

#include "ui/appearance/AppearanceEnvironment.hpp"

#include <QDBusVariant>
#include <QObject>

namespace pellmark {

class SystemAppearanceEnvironment : public QObject, public AppearanceEnvironment {
    Q_OBJECT

public:
    // Needs the QGuiApplication; reads the portal once, then listens.
    SystemAppearanceEnvironment();

    bool prefersDark() const override;
    bool increasedContrast() const override { return increasedContrast_; }
    bool reducedMotion() const override { return reducedMotion_; }
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    bool hasPortal() const { return hasPortal_; }

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QString& group, const QString& key, const QVariant& value);

    bool paletteIsDark_ = false;
    std::optional<bool> portalDark_;
    bool increasedContrast_ = false;
    bool reducedMotion_ = false;
    bool hasPortal_ = false;
    std::function<void()> handler_;
};

} // namespace pellmark
