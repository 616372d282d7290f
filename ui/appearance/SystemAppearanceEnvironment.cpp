/*
 * Reads the desktop's colour scheme, contrast and animation settings from the settings portal over
 * the session bus, once at construction and then on every SettingChanged signal. Every value,
 * whether read or signalled, passes through apply, which decodes its one key into a plain field
 * that the getters return. The registered handler is called after each signal, but not after the
 * initial reads, which happen before any handler can be set.
 */
#include "ui/appearance/SystemAppearanceEnvironment.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QPalette>

namespace pellmark {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");

// The portal wraps values in one or two layers of variants.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

SystemAppearanceEnvironment::SystemAppearanceEnvironment() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // The starting palette decides darkness whenever the portal gives no answer: a window
    // lightness below 0.5 counts as dark.
    paletteIsDark_ = window.lightnessF() < 0.5;

    auto bus = QDBusConnection::sessionBus();
    // With no session bus, the palette-based defaults stay and no later changes are heard.
    if (!bus.isConnected()) return;
    QDBusInterface settings(portalService, portalPath, settingsInterface, bus);
    // Each of the three reads waits at most 500 ms, which bounds the start-up delay when no portal
    // answers.
    settings.setTimeout(500);
    const std::pair<QString, QString> keys[] = {
        {appearanceGroup, QStringLiteral("color-scheme")},
        {appearanceGroup, QStringLiteral("contrast")},
        {gnomeInterfaceGroup, QStringLiteral("enable-animations")},
    };
    for (const auto& [group, key] : keys) {
        QDBusReply<QDBusVariant> reply = settings.call(QStringLiteral("Read"), group, key);
        // A failed read or unknown key is skipped; hasPortal_ becomes true as soon as any one read
        // succeeds.
        if (!reply.isValid()) continue;
        hasPortal_ = true;
        apply(group, key, reply.value().variant());
    }
    // The environment subscribes even when every read failed, so a portal that answers later can
    // still send changes.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

bool SystemAppearanceEnvironment::prefersDark() const {
    // The variable is read on every call, so it overrides both the portal and the palette at any
    // time.
    const QByteArray forced = qgetenv("TOLVANE_APPEARANCE");
    if (forced == "dark") return true;
    if (forced == "light") return false;
    // The start palette is used only when the portal reported 0 or no scheme was ever read.
    return portalDark_.value_or(paletteIsDark_);
}

void SystemAppearanceEnvironment::apply(const QString& group, const QString& key, const QVariant& wrapped) {
    const QVariant value = unwrap(wrapped);
    if (group == appearanceGroup && key == QLatin1String("color-scheme")) {
        // 1 prefers dark, 2 prefers light, 0 says nothing.
        const uint scheme = value.toUInt();
        // Any value other than 0 or 1 counts as light.
        portalDark_ = scheme == 0 ? std::nullopt : std::optional<bool>(scheme == 1);
    } else if (group == appearanceGroup && key == QLatin1String("contrast")) {
        // Only a value of exactly 1 counts as increased contrast.
        increasedContrast_ = value.toUInt() == 1;
    } else if (group == gnomeInterfaceGroup && key == QLatin1String("enable-animations")) {
        reducedMotion_ = !value.toBool();
    }
}

void SystemAppearanceEnvironment::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    apply(group, key, value.variant());
    // The handler runs after every signal, including ones for keys that apply ignores.
    if (handler_) handler_();
}

} // namespace pellmark
