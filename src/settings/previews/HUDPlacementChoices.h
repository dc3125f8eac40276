// The picker of where level activities appear when the system's on-screen display is
// replaced: "Notch", "Left Edge" and "Right Edge". Each tile is a miniature desktop on
// which a level appears, rises in three steps, waits and leaves, over and over; all
// tiles play the same demonstration in step. Under Reduce Motion the tiles show the
// level present at 0.6 and nothing moves.
#pragma once

#include "core/AppSettings.h"
#include "settings/previews/Miniatures.h"
#include "settings/previews/PreviewChoices.h"
#include "settings/previews/PreviewDemo.h"
#include "ui/AnimatedValue.h"

namespace velmora {

class HUDPlacementPreview final : public MiniScreen {
public:
    // How a tile looks for a placement with the level `shown` (0 hidden to 1 shown; an
    // animation passes the values between).
    struct Look {
        double notchHeight = 12;
        double rowOpacity = 0;
        bool hasEdgeDrop = false;
        double presence = 0;
    };
    static Look look(HUDPlacement placement, double shown);

    HUDPlacementPreview(HUDPlacement placement, NotchDesign design, double shown, double level,
                        QGraphicsItem* parent = nullptr);

    void set(NotchDesign design, double shown, double level);
    HUDPlacement placement() const { return m_placement; }
    MiniNotch& notch() const { return *m_notch; }
    MiniLevelRow& levelRow() const { return *m_row; }
    MiniEdgeDrop* edgeDrop() const { return m_drop; }

private:
    HUDPlacement m_placement;
    MiniNotch* m_notch;
    MiniLevelRow* m_row;
    MiniEdgeDrop* m_drop = nullptr;
};

class HUDPlacementChoices final : public PreviewDemo {
public:
    static constexpr double initialLevel = 0.4;
    static constexpr double reducedLevel = 0.6;

    explicit HUDPlacementChoices(AppSettings& settings, QGraphicsItem* parent = nullptr,
                                 PreviewEnvironment env = PreviewEnvironment::shared());

    PreviewChoices<HUDPlacement>& choices() const { return *m_choices; }
    HUDPlacementPreview* preview(HUDPlacement placement) const;
    // The demonstration's state (the values it is heading for).
    bool isShown() const { return m_shown.target() > 0.5; }
    double level() const { return m_level.target(); }

    std::optional<double> heightForWidth(double width) const override {
        return m_choices->heightForWidth(width);
    }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    void begin() override { step(0); }

private:
    void step(int index);

    AppSettings& m_settings;
    PreviewChoices<HUDPlacement>* m_choices;
    std::vector<HUDPlacementPreview*> m_previews;
    AnimatedValue<double> m_shown;
    AnimatedValue<double> m_level;
};

} // namespace velmora
