// The now-playing activity of the closed notch: a small artwork square on the left of
// the camera housing, the audio bars on its right and, with synced lyrics, the sung line
// below the housing or (without a housing) between artwork and bars. Artwork and bars
// share their geometry ("artwork", "audio-bars") with the open notch's player page.
#pragma once

#include "notch/NotchGeometry.h"
#include "player/PlayerComponents.h"

#include <optional>

namespace velmora {

class Accessibility;
class AudioBarsView;
class LyricLineView;
class TransitionHost;
class MatchedGeometry;
class NotchViewModel;

class CompactPlayerView final : public ObservedItem {
public:
    // `geometryNamespace` may be null: then nothing is shared.
    CompactPlayerView(NotchViewModel& model, MatchedGeometry* geometryNamespace,
                      const Accessibility* accessibility, PlayerTime time,
                      QGraphicsItem* parent = nullptr);
    ~CompactPlayerView() override;

    // The width the host gives the row.
    void setWidth(double width) { m_width.set(width); }

    enum class LyricPlacement { none, belowHousing, besideArtwork };
    static double artworkSide(const NotchGeometry& geometry);
    static LyricPlacement lyricPlacement(bool showsLyricLine, bool hasPhysicalNotch);
    static double rowInset(bool showsLyricLine, bool isIsland);
    static double rowHeight(LyricPlacement placement, double notchHeight);

    // The pieces, for the host's checks.
    ArtworkView& artwork() const { return *m_artwork; }
    AudioBarsView& bars() const { return *m_bars; }
    LyricLineView* lyricLine() const { return m_line; }
    LyricPlacement drawnPlacement() const { return m_drawn; }
    QRectF rowFrame() const { return m_rowFrame; }

    static constexpr double belowLineHeight = 24;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    void enter();
    void attachGeometry();

    NotchViewModel& m_model;
    MatchedGeometry* m_namespace;
    const Accessibility* m_accessibility;
    PlayerTime m_time;
    Observable<double> m_width{300};
    QGraphicsObject* m_artworkBlock;
    ArtworkView* m_artwork;
    QGraphicsObject* m_barsBlock;
    AudioBarsView* m_bars;
    QGraphicsObject* m_lineBlock;
    TransitionHost* m_lineHost;
    LyricLineView* m_line = nullptr;
    LyricPlacement m_drawn = LyricPlacement::none;
    QRectF m_rowFrame;
    Entrance* m_artworkEntrance;
    Entrance* m_barsEntrance;
    AnimatedValue<double> m_lyricSettle{0};
    bool m_reduceMotion = false;
};

} // namespace velmora
