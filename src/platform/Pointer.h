// The pointer as the notch needs it: where it is, which buttons are down, clicks and
// moves anywhere on the desktop, and whether something is being dragged.
#pragma once

#include "core/Geometry.h"

#include <QRect>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

struct PointerState {
    // Global points, bottom-left origin (see Geometry.h).
    Point location;
    bool isLeftButtonDown = false;
    bool operator==(const PointerState&) const = default;
};

// What a click where the pointer is would reach, as the display server stacks, maps and
// shapes the windows (a window covered by another, on another desktop or taking no input
// there is not reached).
struct WindowUnderPointer {
    // The native id of the outermost window of this process's own there (a top-level of
    // the toolkit, or a window the process made itself, such as the tray icon); 0 where
    // the click would reach another program's window or the bare desktop.
    quintptr ownWindow = 0;
    // Where the click reaches another program's window: the processes on this machine
    // whose windows it passes through, outermost first (the program of the top-level
    // window, then those of windows docked inside it, such as a panel's icons).
    std::vector<std::uint32_t> processes;
    bool isOwn() const { return ownWindow != 0; }
};

// Where the pointer is now; asked on every poll, so it must be cheap.
class Pointer {
public:
    virtual ~Pointer() = default;
    // None when the pointer cannot be read (no display).
    virtual std::optional<PointerState> state() const = 0;
    // The same for a poll that may answer from a question asked at the previous such read,
    // without waiting for the display server now. Only right while every move and press
    // between two reads is heard otherwise (GlobalPointerEvents reporting motion) and
    // answered with state(); a warp that moves nothing is seen one read late.
    virtual std::optional<PointerState> stateSinceLastRead() const { return state(); }
    // Whose window a click at the pointer would reach; none where the display server
    // cannot tell (only the toolkit's own idea of its windows is left then).
    virtual std::optional<WindowUnderPointer> windowUnderPointer() const { return std::nullopt; }

    // A poll that wakes its caller only for news: the state is read every `period` on a
    // thread or in a process of the pointer's own, and `onReading` runs on the main thread with the first
    // reading of the watch, with a reading that differs from the last one it was given,
    // and with the first reading after deliverNextReading(). None (the display gone) is a
    // reading like the others. `readAhead` as for stateSinceLastRead(): true only while
    // every move and press is heard otherwise. A new watch replaces the running one; no
    // reading of a stopped or replaced watch arrives afterwards. False when not offered:
    // the caller polls on its own timer then.
    using ReadingHandler = std::function<void(std::optional<PointerState>)>;
    virtual bool watch(std::chrono::nanoseconds period, bool readAhead, ReadingHandler onReading) {
        (void)period;
        (void)readAhead;
        (void)onReading;
        return false;
    }
    virtual void stopWatching() {}
    // The watch's next reading is delivered even if unchanged. Main thread.
    virtual void deliverNextReading() {}
};

// Button presses and moves anywhere on the desktop, over other programs' windows too.
// Callbacks run on the main thread.
class GlobalPointerEvents {
public:
    virtual ~GlobalPointerEvents() = default;
    // A left or right button went down; true for the left one.
    std::function<void(bool isLeftButton)> onButtonDown;
    // A left or right button went up; true for the left one.
    std::function<void(bool isLeftButton)> onButtonUp;
    // The pointer moved or dragged; reported only while reportsMotion is on.
    std::function<void()> onMotion;
    virtual void setReportsMotion(bool on) = 0;
    // True while moves are reported: asked for, and the desktop can report them.
    virtual bool reportsMotion() const = 0;
};

// The drag in progress, read the way a drag pasteboard is: a count that changes each
// time a drag puts data up, and the types that data is offered in.
class DragPasteboard {
public:
    // The offered type of a list of files, and of files the source writes on drop.
    static constexpr const char* fileListType = "text/uri-list";
    static constexpr const char* filePromiseType = "XdndDirectSave0";

    virtual ~DragPasteboard() = default;
    virtual int changeCount() const = 0;
    // None when nothing is offered, the offer cannot be read, or it is not known yet (the
    // drag's source has still to answer: a later call may know). Empty also where the source
    // gave none of the types it was asked for and has not named its offer.
    virtual std::optional<QStringList> types() const = 0;

    // A drag source may name what it offers only to the drop target under the pointer.
    // While `areas` (the toolkit's desktop coordinates) is not empty and another program's
    // drag is under way whose offer is not known, the pasteboard is that drop target over
    // them, refusing the drop, until the source names its offer; then the pointer reaches
    // the windows there again. An empty list ends it. Where nothing can be caught so, this
    // does nothing.
    virtual void catchOffer(const std::vector<QRect>& areas) { (void)areas; }
    // Run on the main thread when a drag begins, or when what it offers becomes known, by
    // itself between two reads (not where the pasteboard is only read on demand).
    std::function<void()> onDragChange;
};

// Whether the user's session is in use: inactive while the screen is locked or the
// screensaver runs. Callbacks run on the main thread.
class SessionActivity {
public:
    virtual ~SessionActivity() = default;
    std::function<void(bool isActive)> onChange;
};

} // namespace velmora
