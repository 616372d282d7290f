// The desktop settings as a test sets them; each change tells the kit, as
// the system's reader does when the desktop changes.
#pragma once

#include "ui/appearance/AppearanceEnvironment.hpp"

namespace pellmark::test {

class FakeAppearanceEnvironment : public AppearanceEnvironment {
public:
    bool prefersDark() const override { return dark_; }
    bool increasedContrast() const override { return contrast_; }
    bool reducedMotion() const override { return reducedMotion_; }
    void setChangeHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    void setDark(bool dark) { dark_ = dark; changed(); }
    void setIncreasedContrast(bool contrast) { contrast_ = contrast; changed(); }
    void setReducedMotion(bool reduced) { reducedMotion_ = reduced; changed(); }

private:
    void changed() {
        if (handler_) handler_();
    }

    bool dark_ = false;
    bool contrast_ = false;
    bool reducedMotion_ = false;
    std::function<void()> handler_;
};

} // namespace pellmark::test
