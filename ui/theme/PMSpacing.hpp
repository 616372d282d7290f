// Fixed lengths of the kit's layout, in device-independent pixels.
#pragma once

namespace pellmark {

struct PMSpacing {
    static constexpr int extraSmall = 4;
    static constexpr int small = 8;
    static constexpr int medium = 16;
    static constexpr int large = 24;
    static constexpr int extraLarge = 32;
};

struct PMCornerRadius {
    static constexpr double small = 4;
    static constexpr double medium = 8;
    static constexpr double large = 12;
    // Fixed, not computed from a size: painting clamps it to half the
    // shorter side, which makes a pill.
    static constexpr double full = 9999;
};

} // namespace pellmark
