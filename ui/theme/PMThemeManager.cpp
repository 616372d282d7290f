/*
 * Keeps the process-wide current theme, starting with the default theme. When it is replaced, it
 * tells the registered observers and then broadcasts an appearance change.
 */
#include "ui/theme/PMThemeManager.hpp"

#include "ui/appearance/PMAppearance.hpp"
#include "ui/theme/PMDefaultTheme.hpp"

#include <vector>

namespace pellmark {

PMThemeManager& PMThemeManager::shared() {
    // A function-local static is built once, on first use.
    static PMThemeManager manager;
    return manager;
}

PMThemeManager::PMThemeManager() : current_(std::make_shared<PMDefaultTheme>()) {}

void PMThemeManager::setCurrent(std::shared_ptr<const PMTheme> theme) {
    current_ = std::move(theme);
    // A copy: an observer may remove itself (or another) while told.
    std::vector<Observer> observers;
    observers.reserve(observers_.size());
    for (const auto& [id, observer] : observers_) observers.push_back(observer);
    // Observers are called in the map's unspecified order, each one with the new theme already in
    // place.
    for (const auto& observer : observers) observer(*current_);
    PMAppearance::shared().broadcastChange();
}

UUID PMThemeManager::addObserver(Observer observer) {
    auto id = UUID::random();
    observers_.emplace(id, std::move(observer));
    return id;
}

} // namespace pellmark
