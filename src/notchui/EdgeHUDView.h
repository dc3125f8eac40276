// What the edge HUD panel draws: the system activities (volume, brightness, media keys,
// Focus and silent mode) as a black blob that grows out of the left or right screen
// edge, with a level bar or symbol inside and a caption beside it. It mirrors the
// activity center: the blob grows out when an activity arrives, morphs when another
// follows while it is out, and pulls back into the edge when the activity is cleared.
// The panel is 440 x 300 points and click-through; the view only draws.
#pragma once

#include "core/AppSettings.h"
#include "activity/ActivityCenter.h"
#include "notchkit/ActivityEnvironment.h"
#include "notchui/SwitchColumn.h"
#include "status/EdgeBlobShape.h"
#include "notchui/EdgeLevelSlider.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"
#include "ui/Transition.h"

#include <memory>
#include <optional>

namespace velmora {

class TransitionHost;

class EdgeHUDView final : public ObservedItem {
public:
    static constexpr double panelWidth = 440;
    static constexpr double panelHeight = 300;

    EdgeHUDView(ActivityCenter& activities, AppSettings& settings, const ActivityEnvironment& env,
                QGraphicsItem* parent = nullptr);
    ~EdgeHUDView() override;

    // --- derived values ------------------------------------------------------------------
    // The activity the view should show: the current one when the placement is an edge
    // and its kind is one the HUD draws.
    static std::optional<TransientActivity> target(HUDPlacement placement,
                                                   const std::optional<TransientActivity>& current);
    // The blob's full size for the activity's kind.
    static QSizeF blobSize(const TransientActivity& activity);
    // Equal within a kind, different between kinds: a new kind replaces the glyph.
    static int glyphIdentity(const TransientActivity& activity);

    struct Words {
        QString title;
        std::optional<QString> detail;
        bool operator==(const Words&) const = default;
    };
    static std::optional<Words> words(const TransientActivity& activity);
    // The edge of its own frame a new caption pushes in from.
    static Edge captionEdge(const TransientActivity& activity);

    // What the level bar shows for volume and brightness.
    struct SliderValues {
        float level = 0;
        bool isDimmed = false;
        EdgeLevelSlider::Glyph glyph;
        bool operator==(const SliderValues&) const = default;
    };
    static std::optional<SliderValues> slider(const TransientActivity& activity);
    // The symbol for a media key: what the key leads to (play shows pause).
    static QString mediaSymbol(TransientActivity::MediaAction action);
    // The rolling column for Focus and silent mode.
    struct ColumnValues {
        std::vector<SwitchColumn::Item> items;
        int selected = 0;
        int from = 0;
        SwitchColumn::Geometry geometry;
    };
    static std::optional<ColumnValues> column(const TransientActivity& activity);

    // Everything that follows the presence p (0 retracted, 1 out).
    struct Attributes {
        QSizeF blob;
        double ear = 0;
        double glyphOpacity = 0;
        double glyphScale = 1;
        double captionOpacity = 0;
        double captionOffset = 0; // across, away from the blob when positive
    };
    static Attributes attributes(QSizeF full, double presence, bool rightEdge, bool reduceMotion);

    static Animation inAnimation(bool reduceMotion);
    static Animation acrossAnimation(bool reduceMotion);
    static Animation outAnimation(bool reduceMotion);

    // --- state -----------------------------------------------------------------------------
    const std::optional<TransientActivity>& shown() const { return m_shown.peek(); }
    // Whether anything is drawn (from the blob's coming out to its end of pulling back),
    // as an observed read.
    bool isShowing() const { return m_shown.get().has_value(); }
    // The presence asked for last (0 or 1) and the one drawn now.
    double presence() const { return m_presence; }
    double drawnPresence() const { return m_drawn.value(); }
    bool isRightEdge() const;

    // The pieces as laid out now, for tests.
    QRectF blobRect() const { return m_blobRect; }
    EdgeBlobShape blobShape() const { return m_blobShape; }
    QGraphicsItem* glyph() const;
    QGraphicsItem* caption() const;
    // The drawn area (blob and caption), which a panel without a compositor masks in.
    QPainterPath shape() const override;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    class Blob;
    class Glyph;
    class Caption;

    std::optional<TransientActivity> target() const;
    void observeTarget();
    void show(std::optional<TransientActivity> next);
    void setShown(std::optional<TransientActivity> next, std::optional<Animation> animation);

    ActivityCenter& m_activities;
    AppSettings& m_settings;
    const ActivityEnvironment& m_env;
    Observable<std::optional<TransientActivity>> m_shown;
    double m_presence = 0;
    AnimatedValue<double> m_drawn;
    // The blob's full size: it morphs to a new kind's size on the across animation.
    AnimatedValue<QSizeF> m_full;
    std::optional<TransientActivity> m_lastTarget;
    bool m_appeared = false;
    ObservationToken m_observation;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);

    Blob* m_blob;
    TransitionHost* m_glyphs;
    TransitionHost* m_captions;
    QRectF m_blobRect;
    EdgeBlobShape m_blobShape;
};

} // namespace velmora
