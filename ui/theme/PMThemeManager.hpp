// Holds the current theme. Every colour is read from `current()` at the
// moment of use. Setting a theme tells the observers, then has every kit
// widget recolour. UI thread only.
#pragma once

#include "foundation/coding/UUID.hpp"
#include "ui/theme/PMTheme.hpp"

#include <functional>
#include <memory>
#include <unordered_map>

namespace pellmark {

class PMThemeManager {
public:
    using Observer = std::function<void(const PMTheme&)>;

    static PMThemeManager& shared();

    std::shared_ptr<const PMTheme> current() const { return current_; }
    void setCurrent(std::shared_ptr<const PMTheme> theme);

    // Not called at registration.
    UUID addObserver(Observer observer);
    // An unknown identifier is ignored.
    void removeObserver(const UUID& id) { observers_.erase(id); }

private:
    PMThemeManager();

    std::shared_ptr<const PMTheme> current_;
    std::unordered_map<UUID, Observer> observers_;
};

// The current theme, for the common read `theme().accent()`.
inline std::shared_ptr<const PMTheme> currentTheme() { return PMThemeManager::shared().current(); }

} // namespace pellmark
