// The pointer where the display tells nothing beyond the application's own windows (a
// Wayland session without XWayland): the pointer counts as over a notch while it is
// inside one of the windows marked as tracking it, and as nowhere else; a marked window
// losing the focus counts as a click elsewhere. Callbacks run on the main thread.
#pragma once

#include "platform/Pointer.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace velmora {

class QtWindowPointer final : public QObject, public Pointer, public GlobalPointerEvents {
    Q_OBJECT
public:
    // The dynamic property, on a QWindow, that marks it as one the pointer is followed in.
    static constexpr const char* trackedProperty = "velmoraTracksPointer";
    // Where the pointer is said to be while it is outside every marked window.
    static constexpr Point nowhere{-1e6, -1e6};

    // `toGlobal` turns a place on Qt's desktop into global points (by default as
    // QtScreens lays out the displays).
    explicit QtWindowPointer(std::function<Point(QPoint desktop)> toGlobal = {});
    ~QtWindowPointer() override;

    std::optional<PointerState> state() const override;
    void setReportsMotion(bool on) override { m_reportsMotion = on; }
    bool reportsMotion() const override { return m_reportsMotion; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(QWindow* now);
    static bool isTracked(const QObject* object);

    std::function<Point(QPoint)> m_toGlobal;
    QPointer<QWindow> m_under;
    QPointer<QWindow> m_focused;
    bool m_reportsMotion = false;
};

} // namespace velmora
