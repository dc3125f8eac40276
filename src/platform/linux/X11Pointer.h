// The pointer on an X11 desktop, on a connection of its own:
// - X11Pointer asks the server where the pointer is and which buttons are down
//   (XQueryPointer on the root window), at the slow paces one read ahead, and can
//   watch it on a second connection, from a small helper process (velmora-pointer-watch)
//   or from a thread of its own;
// - X11PointerEvents hears presses and moves anywhere through XInput 2 raw events on
//   the root window, which reach every client whatever window is under the pointer;
// - X11DragPasteboard counts the drags that begin (XFixes selection-owner events on
//   XdndSelection) and reads the types the drag source offers: its XdndTypeList, or, for
//   a source that lists no types there, what it names in XdndEnter to a window of the
//   pasteboard's own over the areas it is asked to catch the offer in (the source is
//   also asked once per drag for a file list).
//
// Places are turned from the root window's pixels into global points (bottom-left
// origin): by default as Qt lays out the displays, else by the given function.
#pragma once

#include "platform/Pointer.h"

#include <QObject>
#include <QPointF>

#include <memory>

namespace velmora {

using NativePointConverter = std::function<Point(QPointF rootPixel)>;

class X11Pointer final : public Pointer {
public:
    // `display` as for xcb_connect; empty for $DISPLAY. `watchProgram`, the path of
    // velmora-pointer-watch, runs the watch in a small process of its own; without it, or
    // when it cannot run, the watch runs on a thread.
    explicit X11Pointer(const QString& display = {}, NativePointConverter toGlobal = {},
                        const QString& watchProgram = {});
    ~X11Pointer() override;
    bool isConnected() const;
    std::optional<PointerState> state() const override;
    // Takes the answer to the question sent at its previous call (already waiting on the
    // socket, so the process does not wait for the server) and sends the next one.
    std::optional<PointerState> stateSinceLastRead() const override;
    std::optional<WindowUnderPointer> windowUnderPointer() const override;
    // The watch's process (or thread) and its connection start with the first watch and
    // end with the pointer; between watches it waits, woken by nothing.
    bool watch(std::chrono::nanoseconds period, bool readAhead, ReadingHandler onReading) override;
    void stopWatching() override;
    void deliverNextReading() override;

    // The root window's pixel in global points, the way Qt lays out its displays: the
    // bottom-left corner of the pixel, measured from the primary display's bottom left.
    static Point qtGlobal(QPointF rootPixel);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

class X11PointerEvents final : public QObject, public GlobalPointerEvents {
    Q_OBJECT
public:
    explicit X11PointerEvents(const QString& display = {});
    ~X11PointerEvents() override;
    // False without a display or without XInput 2.
    bool isConnected() const;
    void setReportsMotion(bool on) override;
    bool reportsMotion() const override;

private:
    void select();
    void readEvents();
    struct Private;
    std::unique_ptr<Private> d;
};

class X11DragPasteboard final : public DragPasteboard {
public:
    explicit X11DragPasteboard(const QString& display = {});
    ~X11DragPasteboard() override;
    bool isConnected() const;
    int changeCount() const override;
    std::optional<QStringList> types() const override;
    void catchOffer(const std::vector<QRect>& areas) override;

private:
    void readNews() const;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace velmora
