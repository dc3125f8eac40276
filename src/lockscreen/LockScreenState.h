// The shared state of the lock-screen player: which look shows (the small card or the
// expanded canvas), whether the lyrics column shows, and what the controller tells the
// views about the screen. Both panels' views draw from one instance; the views ask it to
// expand, collapse or toggle the lyrics, and its callbacks let the controller swap the
// visible panel around those changes.
#pragma once

#include "core/Observable.h"
#include "platform/ApplicationIcons.h"
#include "ui/AnimatedValue.h"

#include <QSizeF>

#include <functional>
#include <optional>

namespace velmora {

class Accessibility;

class LockScreenState final {
public:
    // `accessibility` gives reduce motion (none: off).
    explicit LockScreenState(const Accessibility* accessibility = nullptr,
                             AnimationClock& clock = AnimationClock::shared());
    LockScreenState(const LockScreenState&) = delete;
    LockScreenState& operator=(const LockScreenState&) = delete;

    bool isExpanded() const { return m_isExpanded.get(); }
    bool showsLyrics() const { return m_showsLyrics.get(); }
    QSizeF canvasSize() const { return m_canvasSize.get(); }
    bool drawsClock() const { return m_drawsClock.get(); }
    // The lock-screen wallpaper, only when it is exactly as large as the canvas.
    const SharedImage& wallpaper() const { return m_wallpaper.get(); }

    void setCanvasSize(QSizeF size) { m_canvasSize.set(size); }
    void setDrawsClock(bool on) { m_drawsClock.set(on); }
    void setWallpaper(SharedImage image) { m_wallpaper.set(std::move(image)); }

    // Called just before the state expands, just before it collapses, and once a
    // collapse has settled while the state is still collapsed.
    std::function<void()> willExpand;
    std::function<void()> willCollapse;
    std::function<void()> didCollapse;

    void expand(bool showingLyrics);
    void collapse();
    void toggleLyrics();
    // Back to the small card at once: no animation, no callbacks.
    void reset();

    // The animation of the latest change, for the views that follow it (none: at once).
    const std::optional<Animation>& transaction() const { return m_transaction; }
    // Spring of response 0.5 and damping 0.86, or a 0.15 s ease-in-out under reduce motion.
    static Animation animation(bool reduceMotion);

private:
    Animation begin();

    const Accessibility* m_accessibility;
    Observable<bool> m_isExpanded{false};
    Observable<bool> m_showsLyrics{false};
    Observable<QSizeF> m_canvasSize{QSizeF(0, 0)};
    Observable<bool> m_drawsClock{false};
    Observable<SharedImage> m_wallpaper;
    std::optional<Animation> m_transaction;
    // Moves one step with every animated change, so that its completion tells when the
    // change is logically over (or superseded by the next one).
    AnimatedValue<double> m_motion;
    quint64 m_collapses = 0;
};

} // namespace velmora
