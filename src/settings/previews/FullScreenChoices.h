// The picker of what the notch does over a full-screen app: "Like a hidden panel", "Always
// show" and "Hide". Each tile is a miniature full-screen display on which the notch
// behaves as that choice makes it while music plays (a lyric line moving on) and the
// volume is changed now and then; all tiles play in step. Under Reduce Motion the
// tiles keep the state they hold and nothing moves.
#pragma once

#include "core/AppSettings.h"
#include "settings/previews/Miniatures.h"
#include "settings/previews/PreviewChoices.h"
#include "settings/previews/PreviewDemo.h"
#include "ui/AnimatedValue.h"

namespace velmora {

class FullScreenPreview final : public MiniScreen {
public:
    // How a tile looks for a behaviour with the volume `volume` (0 hidden to 1 shown).
    struct Look {
        double notchHeight = 12;
        double notchOpacity = 1;
        double songOpacity = 1;
        double levelOpacity = 0;
        double lyricOpacity = 0;
    };
    static Look look(FullScreenBehavior behavior, double volume);
    // The lyric line's width for a line count: 62, 46, 70, 54, repeating.
    static double lyricWidth(qint64 line);
    static constexpr double lyricBand = 8;

    FullScreenPreview(FullScreenBehavior behavior, NotchDesign design, double line, double volume,
                      QGraphicsItem* parent = nullptr);

    // `line` may lie between two counts while the lyric moves on.
    void set(NotchDesign design, double line, double volume);
    FullScreenBehavior behavior() const { return m_behavior; }
    MiniNotch& notch() const { return *m_notch; }

private:
    FullScreenBehavior m_behavior;
    MiniNotch* m_notch;
    MiniSongRow* m_song;
    MiniLevelRow* m_level;
    QGraphicsItem* m_lyric;
    Observable<double> m_line;
};

class FullScreenChoices final : public PreviewDemo {
public:
    explicit FullScreenChoices(AppSettings& settings, QGraphicsItem* parent = nullptr,
                               PreviewEnvironment env = PreviewEnvironment::shared());

    PreviewChoices<FullScreenBehavior>& choices() const { return *m_choices; }
    FullScreenPreview* preview(FullScreenBehavior behavior) const;
    qint64 line() const { return m_lineCount; }
    bool showsVolume() const { return m_volume.target() > 0.5; }

    std::optional<double> heightForWidth(double width) const override {
        return m_choices->heightForWidth(width);
    }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    void begin() override { step(0); }

private:
    void step(int index);
    void advanceLine();

    AppSettings& m_settings;
    PreviewChoices<FullScreenBehavior>* m_choices;
    std::vector<FullScreenPreview*> m_previews;
    qint64 m_lineCount = 0;
    AnimatedValue<double> m_line;
    AnimatedValue<double> m_volume;
};

} // namespace velmora
