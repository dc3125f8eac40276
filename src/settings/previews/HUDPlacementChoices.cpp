/*
 * Plays one looping demonstration of a level appearing, rising and leaving on three miniature
 * desktops at once. step() writes the two animated values, m_shown and m_level, and one follower
 * copies them, with the current design, into each tile's set(), so the tiles cannot drift apart.
 * look() turns the presence into geometry for one placement, and a tile holds no timing of its
 * own. The loop starts when begin() calls step(0).
 */
#include "settings/previews/HUDPlacementChoices.h"

#include "settings/SettingsForm.h"

#include <QCoreApplication>

#include <algorithm>

namespace velmora {

// `shown` comes from a spring and may pass 1: at 1.05 the notch is 22.5 high while the row's
// opacity stops at 1. An edge placement leaves the notch at 12 and lets the presence exceed 1,
// holding back only negative values.
HUDPlacementPreview::Look HUDPlacementPreview::look(HUDPlacement placement, double shown) {
    Look look;
    if (placement == HUDPlacement::notch) {
        look.notchHeight = 12 + 10 * shown;
        look.rowOpacity = std::clamp(shown, 0.0, 1.0);
    } else {
        look.hasEdgeDrop = true;
        look.presence = std::max(0.0, shown);
    }
    return look;
}

HUDPlacementPreview::HUDPlacementPreview(HUDPlacement placement, NotchDesign design, double shown,
                                         double level, QGraphicsItem* parent)
    : MiniScreen(false, parent)
    , m_placement(placement) {
    m_notch = new MiniNotch(design, QSizeF(108, 12), std::nullopt, stage());
    m_notch->setPos(sceneSize.width() / 2, 0);
    m_row = new MiniLevelRow(108, level, m_notch->contentArea());
    // The row starts at the lower edge of the resting notch, so it lies in the 10 points the notch
    // gains when shown. Edge tiles have the row too, but its opacity stays 0.
    m_row->setPos(0, 12);
    if (placement != HUDPlacement::notch) {
        m_drop =
            new MiniEdgeDrop(placement == HUDPlacement::leftEdge ? MiniEdgeDrop::Edge::leading
                                                                 : MiniEdgeDrop::Edge::trailing,
                             0, level, stage());
        m_drop->setZValue(1);
    }
    set(design, shown, level);
}

void HUDPlacementPreview::set(NotchDesign design, double shown, double level) {
    const Look l = look(m_placement, shown);
    m_notch->setDesign(design);
    m_notch->setSize(QSizeF(108, l.notchHeight));
    m_row->setLevel(level);
    m_row->setOpacity(l.rowOpacity);
    if (m_drop) {
        m_drop->setPresence(l.presence);
        m_drop->setLevel(level);
        // The drop's width follows its presence, so the right-hand position is worked out on each
        // call: the scene's width minus 13 at presence 1, minus 0.5 at presence 0.
        const QSizeF frame = MiniEdgeDrop::frameSize(l.presence);
        const double x =
            m_placement == HUDPlacement::leftEdge ? 0 : sceneSize.width() - frame.width();
        m_drop->setPos(x, (sceneSize.height() - frame.height()) / 2);
    }
}

HUDPlacementChoices::HUDPlacementChoices(AppSettings& settings, QGraphicsItem* parent,
                                         PreviewEnvironment env)
    : PreviewDemo(env, parent)
    , m_settings(settings)
    , m_shown(0.0, *env.animations)
    , m_level(initialLevel, *env.animations) {
    const auto title = [](HUDPlacement placement) {
        switch (placement) {
        case HUDPlacement::notch:
            return QCoreApplication::translate("HUDPlacementChoices", "Notch");
        case HUDPlacement::leftEdge:
            return QCoreApplication::translate("HUDPlacementChoices", "Left Edge");
        case HUDPlacement::rightEdge:
            break;
        }
        // Placed after the switch so that a value outside the three enumerators still gets a
        // title.
        return QCoreApplication::translate("HUDPlacementChoices", "Right Edge");
    };
    // Created in the body because the factory below adds to m_previews, a member declared, and so
    // constructed, after m_choices.
    m_choices = new PreviewChoices<HUDPlacement>(
        {HUDPlacement::notch, HUDPlacement::leftEdge, HUDPlacement::rightEdge},
        [&settings] { return settings.hudPlacement(); },
        [&settings](HUDPlacement placement) { settings.setHudPlacement(placement); }, title,
        [this, &settings](HUDPlacement placement) {
            auto* preview =
                new HUDPlacementPreview(placement, settings.notchDesign(), 0, initialLevel);
            m_previews.push_back(preview);
            return preview;
        },
        *env.animations, this);
    // The tiles follow the demonstration, the design and Reduce Motion.
    followWhileAlive(this, [this] {
        const bool reduce = environment().reduceMotion();
        const double shown = reduce ? 1.0 : m_shown.value();
        const double level = reduce ? reducedLevel : m_level.value();
        const NotchDesign design = m_settings.notchDesign();
        for (HUDPlacementPreview* preview : m_previews)
            preview->set(design, shown, level);
    });
    refresh();
}

HUDPlacementPreview* HUDPlacementChoices::preview(HUDPlacement placement) const {
    for (HUDPlacementPreview* preview : m_previews)
        if (preview->placement() == placement) return preview;
    // Null when m_previews holds no tile for the placement.
    return nullptr;
}

// Each entry waits first, then makes its change and queues the next one, so a pass lasts 0.8 + 3 ×
// 0.32 + 1.1 + 0.5 = 3.36 s. `index` must lie from 0 to 5; after 5 it wraps to 0.
void HUDPlacementChoices::step(int index) {
    struct Step {
        double wait;
        void (*change)(HUDPlacementChoices&);
    };
    // The last entry puts the level back to 0.4 without an animation, 0.5 s after the hiding
    // spring starts, so the return from 0.75 does not play as a falling level.
    static const Step steps[] = {
        {0.8, [](HUDPlacementChoices& c) { c.m_shown.set(1.0, Animation::spring(0.45, 0.9)); }},
        {0.32, [](HUDPlacementChoices& c) { c.m_level.set(0.5, Animation::spring(0.3, 0.9)); }},
        {0.32, [](HUDPlacementChoices& c) { c.m_level.set(0.62, Animation::spring(0.3, 0.9)); }},
        {0.32, [](HUDPlacementChoices& c) { c.m_level.set(0.75, Animation::spring(0.3, 0.9)); }},
        {1.1, [](HUDPlacementChoices& c) { c.m_shown.set(0.0, Animation::spring(0.38, 1.0)); }},
        {0.5, [](HUDPlacementChoices& c) { c.m_level.set(initialLevel); }},
    };
    const Step& s = steps[index];
    sleep(s.wait, [this, index, change = s.change] {
        change(*this);
        step((index + 1) % int(std::size(steps)));
    });
}

QRectF HUDPlacementChoices::layout() {
    m_choices->setSize(size());
    return QRectF(QPointF(0, 0), size());
}

} // namespace velmora
