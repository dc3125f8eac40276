// The window a notch lives in: frameless, translucent, above everything on every
// desktop, never taking the focus unless asked, and letting the pointer through to the
// windows below except where the notch takes input.
#pragma once

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QImage>

#include <memory>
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

    // The part of a rendering that is drawn (coverage of an eighth or more), for the
    // window's mask where no compositor blends the rest away; within `area` only, when
    // given.
    static QRegion drawnRegion(const QImage& image, std::optional<QRect> area = std::nullopt);

    // While a panel showing `scene` repaints it, the part of the scene it repaints (the
    // bounds of the region); none at any other time. Items that clip read it, so that a
    // small repaint clips to the little of their shape it shows.
    static std::optional<QRectF> sceneAreaRepainted(const QGraphicsScene& scene);

    // The window's mask (panel coordinates): empty while a compositor runs; without one,
    // what the scene draws, or a point outside the window when it draws nothing.
    QRegion windowMask() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The mask from a rendering of the whole scene.
    void updateMask();
    // The mask where `painted` (viewport coordinates) was just drawn: only pixels that
    // change can change what is drawn, and each repaint covers the pixels that changed.
    void updateMask(const QRegion& painted);
    // Sets the mask to what is drawn (viewport coordinates); none clears it.
    void applyMask(std::optional<QRegion> drawn);
    void applyFocus();
    void fieldFocusChanged(QGraphicsItem* focus);
    // The window system's answer, asked again at most once a second: the scene changes
    // with every frame of a motion, and each question is a round trip to the display.
    bool isCompositing();

    PanelWindows& m_windows;
    QGraphicsScene m_scene;
    QGraphicsObject* m_root = nullptr;
    std::optional<QRectF> m_inputArea;
    bool m_takesFocus = false;
    bool m_fieldTakesFocus = false;
    bool m_appliedFocus = false;
    std::optional<QRectF> m_repainting; // the scene area of the repaint under way
    QImage m_maskImage;       // the repaints drawn again where the window cannot be read
    QRegion m_drawn;          // the mask without a compositor (viewport coordinates)
    bool m_masked = false;    // m_drawn follows the scene
    bool m_compositing = true;
    QElapsedTimer m_compositingAsked;
};

} // namespace velmora
