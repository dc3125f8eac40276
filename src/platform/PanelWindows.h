// What the desktop needs to know about the notch's overlay windows: that they float
// above everything on every desktop without taking the focus, and where they take input.
#pragma once

#include <QRegion>

#include <optional>

class QWindow;

namespace velmora {

class PanelWindows {
public:
    virtual ~PanelWindows() = default;
    // Marks a top-level window as an overlay; called once its native window exists and
    // before it is shown.
    virtual void prepare(QWindow& window) = 0;
    // The part of the window (its own coordinates) that takes pointer input; everything
    // else passes through to the windows below. Empty: the whole window passes through.
    virtual void setInputRegion(QWindow& window, const QRegion& region) = 0;
    // Whether the window may take the keyboard focus (a view inside asks for typing).
    // Let go because of a click inside the window (`byClick`), the keyboard goes back a
    // moment later, unless the window takes it again meanwhile: a click into a field often
    // follows at once.
    virtual void setTakesFocus(QWindow& window, bool takesFocus, bool byClick) = 0;
    // A click of the user's (at `time`, the window system's time of the press) into a
    // window that may take the focus: the keyboard comes to it, unless it has it already.
    virtual void takeKeyboard(QWindow& window, unsigned long time) = 0;
    // Whether the window holds the keyboard now, as the window system says: not what the
    // toolkit last read of it, which can be behind.
    virtual bool hasKeyboard(QWindow& window) const = 0;
    // Whether the window must show over full-screen windows, which window managers stack
    // above every overlay while they have the focus; off, it goes back among the overlays.
    // Neither takes the focus nor moves the full-screen window.
    virtual void setOverFullScreen(QWindow& window, bool over) = 0;
    // Whether a compositing manager blends translucent windows; without one only what
    // the window masks in is seen.
    virtual bool isCompositing() const = 0;
    // The part of the window (its device pixels) that shows where no compositor blends its
    // transparent pixels away: none shows the whole window, an empty region nothing. False
    // where the window system takes no such shape: the caller masks the window through Qt.
    virtual bool setVisibleRegion(QWindow& window, const std::optional<QRegion>& devicePixels) = 0;
};

} // namespace velmora
