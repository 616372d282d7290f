// Watches whether the application looks dark, tells a closure and emits
// appearanceDidChange on every change of look (one queued notice per
// change, also when darkness stayed the same), and lets the application
// force light, dark or the desktop's look.
#pragma once

#include <QObject>

#include <functional>

namespace pellmark {

class PMAppearanceManager : public QObject {
    Q_OBJECT

public:
    enum class AppearanceMode { light, dark, system };

    static PMAppearanceManager& shared();

    // Only light against dark: increased contrast is not looked at.
    bool isDarkMode() const;
    void setAppearanceMode(AppearanceMode mode);

    std::function<void(bool)> onAppearanceChange;

signals:
    void appearanceDidChange(bool isDarkMode);

private:
    PMAppearanceManager();
    void handleChange();
};

} // namespace pellmark
