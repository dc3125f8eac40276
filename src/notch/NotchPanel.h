// The window a notch lives in: frameless, translucent, above everything on every
// desktop, never taking the focus unless asked, and letting the pointer through to the
// windows below except where the notch takes input.
#pragma once

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QImage>
#include <QPointer>

#include <memory>
#include <functional>
#include <optional>

class QGraphicsObject;

namespace velmora {

class PanelWindows;

class NotchPanel final : public QGraphicsView {
    Q_OBJECT
public:
    // Creates the native window and prepares it; the panel is shown by show().
    explicit NotchPanel(PanelWindows& windows);
    ~NotchPanel() override;

    // The panel's window, for views that pace their frames on it.
    QWindow* notchWindow() const { return windowHandle(); }

    // The scene's one root item, at the panel's top-left corner.
    void setRootItem(std::unique_ptr<QGraphicsObject> item);
    QGraphicsObject* rootItem() const { return m_root; }

    // Places and sizes the panel (desktop coordinates) and its scene.
    void setFrame(const QRect& desktop);

    // True while every click passes through the panel.
    bool ignoresMouseEvents() const { return !m_inputArea; }
    // The area that takes input (panel coordinates); none lets every click through.
    // Writes to the window only when the area changes.
    void setInputArea(std::optional<QRectF> area);

    // Lets the panel take the keyboard focus (and asks for it), or gives that up. A click
    // into a text field of the scene takes it too, until the field lets it go.
    void setTakesFocus(bool takesFocus);
    bool takesFocus() const { return m_takesFocus || m_fieldTakesFocus; }

    // Whether the panel shows over full-screen windows, which the window manager would
    // otherwise stack above it. Writes to the window only when that changes.
    void setOverFullScreen(bool over);
    bool isOverFullScreen() const { return m_overFullScreen; }

    // The part of a rendering that is drawn (half coverage or more), for the
    // window's mask where no compositor blends the rest away; within `area` only, when
    // given.
    static QRegion drawnRegion(const QImage& image, std::optional<QRect> area = std::nullopt);

    // While a panel showing `scene` repaints it, the part of the scene it repaints (the
    // bounds of the region); none at any other time. Items that clip read it, so that a
    // small repaint clips to the little of their shape it shows.
    static std::optional<QRectF> sceneAreaRepainted(const QGraphicsScene& scene);

    // The part of the window that shows, as set on it: none while a compositor runs;
    // without one, what the scene draws, in the window's device pixels (empty when it draws
    // nothing), or where the window system takes no such shape, Qt's mask in panel points
    // (a point outside the window when nothing is drawn).
    std::optional<QRegion> windowMask() const { return m_shape; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Without a compositor: the partly covered pixels of `painted` that the shape shows
    // become opaque in the colour drawn there, as the window's own pixels.
    void showOwnColours(const QRegion& painted);
    // The mask from a rendering of the whole scene.
    void updateMask();
    // The mask where `painted` (viewport coordinates) was just drawn: only pixels that
    // change can change what is drawn, and each repaint covers the pixels that changed.
    void updateMask(const QRegion& painted);
    // Sets the mask to what is drawn (the viewport in the mask's units); none clears it.
    void applyMask(std::optional<QRegion> drawn);
    // Device pixels per point of the mask: the window's, or 1 for Qt's mask (in points).
    qreal maskScale() const;
    // A press (or a double click) into the panel, handled by the view in `handle`.
    void pressed(QMouseEvent* event, const std::function<void()>& handle);
    // Where the pointer was, as far as the events read so far tell, while a button is held.
    void follow(const QMouseEvent& event);
    // `byClick`: the focus was taken from a field by a press elsewhere in the panel.
    void applyFocus(bool byClick = false);
    void applyInputArea();
    void followScale(const QRect& desktop);
    void fieldFocusChanged(QGraphicsItem* focus, QGraphicsItem* before, Qt::FocusReason reason);
    // After the window was deactivated, on the next turn: the field lets the keyboard go
    // unless the window still holds it (Qt read a loss that the window system has undone).
    void checkKeyboardAfterDeactivation();
    // The window system's answer, asked again at most once a second: the scene changes
    // with every frame of a motion, and each question is a round trip to the display.
    bool isCompositing();

    PanelWindows& m_windows;
    QGraphicsScene m_scene;
    QGraphicsObject* m_root = nullptr;
    std::optional<QRectF> m_inputArea;
    bool m_takesFocus = false;
    bool m_fieldTakesFocus = false;
    // The field whose focus went with the window's, which it gets back with the window.
    QPointer<QGraphicsObject> m_fieldAway;
    bool m_pressing = false; // inside the handling of a press
    // While a button is held: the time (the window system's milliseconds) and place of the
    // latest press or move, the place the pointer had before that millisecond, where the
    // press was, and whether the pointer had gone a drag's distance from it before then.
    struct Held {
        quint64 time = 0;
        QPointF latest;
        QPointF before;
        QPointF press;
        bool dragged = false;
    };
    std::optional<Held> m_held;
    bool m_appliedFocus = false;
    bool m_overFullScreen = false;
    qreal m_windowScale = 0; // device pixels per point the window was last sized at
    std::optional<QRectF> m_repainting; // the scene area of the repaint under way
    QImage m_maskImage;                 // the repaints drawn again where the window cannot be read
    // What shows without a compositor, over the viewport: in its device pixels where the
    // window system takes the shape so (m_deviceShape), else in its points for Qt's mask.
    QRegion m_drawn;
    qreal m_maskScale = 1; // device pixels per point of m_drawn
    bool m_masked = false; // m_drawn follows the scene
    bool m_deviceShape = false;
    std::optional<QRegion> m_shape; // what is set on the window (its own coordinates)
    bool m_compositing = true;
    QElapsedTimer m_compositingAsked;
};

} // namespace velmora
