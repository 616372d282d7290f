// View animations of the kit: a general animation block, fade in, fade
// out, a pulse and a shake, with three standard durations and the design's
// timing curves. Every entry reads the reduced-motion setting afresh and,
// when it is on, makes its change at once and calls the completion before
// returning. UI thread only.
#pragma once

#include <QEasingCurve>

#include <functional>

class QParallelAnimationGroup;
class QWidget;

namespace pellmark {

struct PMAnimations {
    static constexpr double fastDuration = 0.15;
    static constexpr double normalDuration = 0.25;
    static constexpr double slowDuration = 0.35;
    // Pulse and shake always take this long.
    static constexpr int keyframeMilliseconds = 250;

    class Duration {
    public:
        static Duration fast() { return Duration(fastDuration); }
        static Duration normal() { return Duration(normalDuration); }
        static Duration slow() { return Duration(slowDuration); }
        static Duration custom(double seconds) { return Duration(seconds); }
        double timeInterval() const { return seconds_; }
        int milliseconds() const { return static_cast<int>(seconds_ * 1000 + 0.5); }

    private:
        explicit Duration(double seconds) : seconds_(seconds) {}
        double seconds_;
    };

    // The platform's standard cubic curves, and a spring that overshoots
    // its end before settling.
    static QEasingCurve easeInOut();
    static QEasingCurve easeOut();
    static QEasingCurve easeIn();
    static QEasingCurve linear();
    static QEasingCurve spring();

    using Completion = std::function<void()>;
    // `animations` adds property animations (end values) to the group; each
    // gets the duration and the curve. The group runs to its end, then the
    // completion is called.
    static void animate(Duration duration, const QEasingCurve& timing,
                        const std::function<void(QParallelAnimationGroup&)>& animations, Completion completion = {});
    static void animateSpring(const std::function<void(QParallelAnimationGroup&)>& animations, Completion completion = {});

    // From transparent to opaque, shown first.
    static void fadeIn(QWidget* view, Duration duration = Duration::normal(), Completion completion = {});
    // To transparent, then hidden.
    static void fadeOut(QWidget* view, Duration duration = Duration::normal(), Completion completion = {});
    // Grows to `scale` and back; a view not on screen completes at once. A
    // second pulse replaces a running one (likewise for shake).
    static void pulse(QWidget* view, double scale = 1.05, Completion completion = {});
    static void shake(QWidget* view, Completion completion = {});

    // The opacity a fade has left the view at (1 when none).
    static double opacity(const QWidget* view);
};

} // namespace pellmark
