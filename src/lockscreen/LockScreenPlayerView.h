// The root view of both lock-screen panels. It always lays out the whole canvas and puts
// every child at absolute canvas coordinates from LockScreenLayout, so the card lands at
// the same screen point in the small and the full-screen panel. Compact: the card with
// the small artwork in its slot, over a patch of the wallpaper. Expanded: the backdrop,
// the large artwork (or the lyrics column with the artwork back in the card) and a wider
// card. The views only ask the state to expand, collapse or toggle the lyrics.
#pragma once

#include "lockscreen/LockScreenCard.h"
#include "lockscreen/LockScreenLayout.h"
#include "player/PlayerComponents.h"

#include <optional>

namespace velmora {

class Accessibility;
class AppSettings;
class AudioVisualizer;
class LockScreenBackdrop;
class LockScreenState;
class LyricsController;
class NowPlayingController;
class TransitionHost;

// What the lock-screen player shows for the state, the lyrics and the canvas.
struct LockScreenArrangement {
    bool expanded = false;
    bool lyricsShown = false;
    bool artworkLarge = false;
    QRectF card;
    QRectF artwork;
    std::optional<QRectF> lyrics;
    bool operator==(const LockScreenArrangement&) const = default;
};
LockScreenArrangement lockScreenArrangement(const LockScreenLayout& layout, bool isExpanded,
                                            bool showsLyrics, bool lyricsLoaded);

// The artwork, small in the card's slot or large in the middle of the canvas, with a
// shadow that grows with it. A click on it runs `onTap`.
class LockScreenArtwork final : public ObservedItem {
public:
    LockScreenArtwork(std::function<SharedImage()> image, QGraphicsItem* parent = nullptr);

    // Sizes and places the artwork; `largeness` 0 (small) ... 1 (large) sets its corner
    // radius and shadow.
    void setFrame(const QRectF& frame, double largeness);
    std::function<void()> onTap;
    // "Make the player small" on the large artwork, else "Show the artwork large".
    static QString accessibilityLabel(bool isLarge);
    QString accessibilityLabel() const { return accessibilityLabel(m_isLarge); }
    void setLarge(bool isLarge);
    ArtworkView& artwork() const { return *m_artwork; }

    static double cornerRadius(double largeness) { return 11 + 11 * largeness; }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    ArtworkView* m_artwork;
    Observable<QSizeF> m_size{QSizeF(50, 50)};
    bool m_isLarge = false;
};

class LockScreenPlayerView final : public ObservedItem {
public:
    struct Services {
        LockScreenState& state;
        NowPlayingController& nowPlaying;
        LyricsController& lyrics;
        AudioVisualizer& visualizer;
        AppSettings& settings;
        const Accessibility* accessibility = nullptr;
        PlayerTime time;
    };
    explicit LockScreenPlayerView(Services services, QGraphicsItem* parent = nullptr);
    ~LockScreenPlayerView() override;

    // The pieces shown now (null when absent), for the panels and for checks.
    LockScreenBackdrop* backdrop() const;
    QGraphicsItem* wallpaperPatch() const;
    LockScreenCard* card() const;
    LockScreenArtwork* artwork() const;
    QGraphicsItem* lyricsColumn() const;
    const LockScreenArrangement& arrangement() const { return m_arrangement; }

    // The lyrics button handed to the card; none while lyrics are switched off.
    std::optional<LockScreenCard::LyricsButton> lyricsButton(bool isActive) const;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    class Player;
    bool lyricsLoaded() const;

    Services m_services;
    TransitionHost* m_backdropHost;
    TransitionHost* m_patchHost;
    TransitionHost* m_playerHost;
    LockScreenArrangement m_arrangement;
    std::optional<bool> m_noTrack;
};

} // namespace velmora
