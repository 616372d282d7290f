/*
 * Implements the kit's view animations on Qt's animation framework. The general block lets a
 * callback fill a parallel group with property animations, gives them all one duration and curve,
 * and then either runs the group or, under reduced motion, writes the end values at once and
 * deletes it. Fades work through a QGraphicsOpacityEffect on the view, which is created on first
 * use and reused afterwards. Pulse and shake run a fixed-length keyframe animation that is a named
 * child of the view, so a later call can find that animation, finish it and replace it.
 */
#include "ui/animation/PMAnimations.hpp"

#include "ui/appearance/PMAppearance.hpp"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace pellmark {
namespace {

// Builds a single cubic Bézier segment from (0,0) to (1,1) with the two given control points, in
// the same form as a CSS cubic-bezier.
QEasingCurve cubic(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

bool reducedMotion() { return PMAppearance::shared().reducedMotion(); }

// Reuses the view's effect only if it is already an opacity effect; otherwise a new effect,
// parented to the view, replaces whatever effect the view had.
QGraphicsOpacityEffect* opacityEffect(QWidget* view) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())) return effect;
    auto* effect = new QGraphicsOpacityEffect(view);
    view->setGraphicsEffect(effect);
    return effect;
}

// A running keyframe animation of the view under `name`, replaced by a new
// one: the old one is stopped at its end so the view is back in place.
void replaceKeyframes(QWidget* view, const char* name) {
    if (auto* running = view->findChild<QPropertyAnimation*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly)) {
        // The name is cleared first because pulse and shake call this again through runKeyframes
        // before deleteLater has run, and a second findChild must not find the old animation.
        running->setObjectName(QString());
        // Jumping to the end applies the last keyframe, which is the rest value, so the caller
        // reads the view's true geometry or position afterwards.
        running->setCurrentTime(running->duration());
        running->stop();
        running->deleteLater();
    }
}

void runKeyframes(QWidget* view, const char* name, const char* property, const QList<std::pair<double, QVariant>>& frames,
                  const QEasingCurve& curve, PMAnimations::Completion completion) {
    replaceKeyframes(view, name);
    // The animation is parented to the view, so it dies with the view, and DeleteWhenStopped frees
    // it once it stops.
    auto* animation = new QPropertyAnimation(view, property, view);
    animation->setObjectName(QString::fromLatin1(name));
    // Always keyframeMilliseconds (250 ms), whatever duration the caller might want.
    animation->setDuration(PMAnimations::keyframeMilliseconds);
    animation->setEasingCurve(curve);
    for (const auto& [at, value] : frames) animation->setKeyValueAt(at, value);
    // The view is the context of this connection, so if the view is destroyed first, the
    // connection is dropped and the completion is not called.
    QObject::connect(animation, &QAbstractAnimation::finished, view, [completion = std::move(completion)] {
        if (completion) completion();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// These control points are the CSS ease-in-out, ease-out and ease-in curves.
QEasingCurve PMAnimations::easeInOut() { return cubic({0.42, 0}, {0.58, 1}); }
QEasingCurve PMAnimations::easeOut() { return cubic({0, 0}, {0.58, 1}); }
QEasingCurve PMAnimations::easeIn() { return cubic({0.42, 0}, {1, 1}); }
QEasingCurve PMAnimations::linear() { return QEasingCurve(QEasingCurve::Linear); }
QEasingCurve PMAnimations::spring() { return cubic({0.175, 0.885}, {0.32, 1.275}); }

void PMAnimations::animate(Duration duration, const QEasingCurve& timing,
                           const std::function<void(QParallelAnimationGroup&)>& animations, Completion completion) {
    auto* group = new QParallelAnimationGroup;
    animations(*group);
    // Only QVariantAnimation members take the shared duration and curve; nested groups or pauses
    // added by the callback keep their own settings.
    for (int i = 0; i < group->animationCount(); ++i) {
        if (auto* animation = qobject_cast<QVariantAnimation*>(group->animationAt(i))) {
            animation->setDuration(duration.milliseconds());
            animation->setEasingCurve(timing);
        }
    }
    if (reducedMotion()) {
        // Straight to the end values, no animation.
        for (int i = 0; i < group->animationCount(); ++i) {
            // Only property animations with a live target are applied, and each target jumps to
            // its end value; for example, fadeIn's opacity goes straight from 0 to 1.
            if (auto* animation = qobject_cast<QPropertyAnimation*>(group->animationAt(i)); animation && animation->targetObject()) {
                animation->targetObject()->setProperty(animation->propertyName(), animation->endValue());
            }
        }
        // Deleting the group also deletes the animations it owns, and the completion runs before
        // animate returns.
        delete group;
        if (completion) completion();
        return;
    }
    QObject::connect(group, &QAbstractAnimation::finished, group, [completion = std::move(completion)] {
        if (completion) completion();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void PMAnimations::animateSpring(const std::function<void(QParallelAnimationGroup&)>& animations, Completion completion) {
    animate(Duration::normal(), spring(), animations, std::move(completion));
}

void PMAnimations::fadeIn(QWidget* view, Duration duration, Completion completion) {
    // Opacity is set to 0 before show so that the view never appears at full opacity for a frame.
    auto* effect = opacityEffect(view);
    effect->setOpacity(0);
    view->show();
    animate(
        duration, easeInOut(),
        [effect](QParallelAnimationGroup& group) {
            auto* animation = new QPropertyAnimation(effect, "opacity");
            animation->setEndValue(1.0);
            group.addAnimation(animation);
        },
        std::move(completion));
}

void PMAnimations::fadeOut(QWidget* view, Duration duration, Completion completion) {
    auto* effect = opacityEffect(view);
    // If the view is gone when the fade ends, the pointer is null and the hide is skipped, but the
    // caller's completion still runs.
    QPointer<QWidget> guarded(view);
    animate(
        duration, easeInOut(),
        [effect](QParallelAnimationGroup& group) {
            auto* animation = new QPropertyAnimation(effect, "opacity");
            animation->setEndValue(0.0);
            group.addAnimation(animation);
        },
        [guarded, completion = std::move(completion)] {
            if (guarded) guarded->hide();
            if (completion) completion();
        });
}

void PMAnimations::pulse(QWidget* view, double scale, Completion completion) {
    // A hidden view or reduced motion skips the animation, but the completion is still called,
    // synchronously.
    if (reducedMotion() || !view->isVisible()) {
        if (completion) completion();
        return;
    }
    // This runs before the geometry is read so that a pulse already running is put back at its
    // rest rect; otherwise `rest` would capture a grown size.
    replaceKeyframes(view, "pulse");
    const QRect rest = view->geometry();
    // Rounds to the nearest pixel: a 100×40 view at 1.05 gives 105.5→105 and 42.5→42, so the peak
    // is 105×42.
    const QSize grown(static_cast<int>(rest.width() * scale + 0.5), static_cast<int>(rest.height() * scale + 0.5));
    QRect peak(QPoint(0, 0), grown);
    // Moving the peak's centre onto the rest centre makes the view grow evenly on every side.
    peak.moveCenter(rest.center());
    runKeyframes(view, "pulse", "geometry", {{0.0, rest}, {0.5, peak}, {1.0, rest}}, easeInOut(), std::move(completion));
}

void PMAnimations::shake(QWidget* view, Completion completion) {
    if (reducedMotion() || !view->isVisible()) {
        if (completion) completion();
        return;
    }
    replaceKeyframes(view, "shake");
    const QPoint rest = view->pos();
    // The offsets shrink from 10 to 8 to 5 pixels and end at 0, so the view stops where it
    // started; the keyframes fall on eighths up to 0.75, then at 1.
    const int offsets[] = {0, -10, 10, -8, 8, -5, 5, 0};
    const double times[] = {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 1};
    QList<std::pair<double, QVariant>> frames;
    for (int i = 0; i < 8; ++i) frames.append({times[i], rest + QPoint(offsets[i], 0)});
    // A linear curve keeps the keyframe times as listed, so the view does not bunch up at either
    // end.
    runKeyframes(view, "shake", "pos", frames, linear(), std::move(completion));
}

// Reads the opacity without creating an effect, so a view that was never faded reports 1.
double PMAnimations::opacity(const QWidget* view) {
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())) return effect->opacity();
    return 1.0;
}

} // namespace pellmark
