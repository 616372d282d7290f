/*
 * Stores a role as a dynamic property on a widget and installs, once, an accessibility factory
 * that answers for any widget carrying that property with a QAccessibleWidget in that role.
 */
#include "ui/style/PMAccessibility.hpp"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace pellmark {
namespace {

constexpr const char* roleProperty = "pmAccessibleRole";

QAccessibleInterface* roleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return nullptr;
    const QVariant role = widget->property(roleProperty);
    // Widgets without the property get nullptr, which leaves them to Qt's other factories.
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    // The static's initialiser runs once, on the first call, so the factory is installed only
    // once.
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(roleProperty, static_cast<int>(role));
}

} // namespace pellmark
