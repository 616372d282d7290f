// The desktop's display settings the kit follows: dark or light, increased
// contrast, reduced motion. The application installs the system's reader;
// tests install a fake they flip by hand.
#pragma once

#include <functional>

namespace pellmark {

class AppearanceEnvironment {
public:
    virtual ~AppearanceEnvironment() = default;

    virtual bool prefersDark() const = 0;
    virtual bool increasedContrast() const = 0;
    virtual bool reducedMotion() const = 0;

    // Called on the UI thread whenever any of the three may have changed.
    // One handler at a time; installing one replaces the last.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace pellmark
