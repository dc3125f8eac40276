// The glass card of the lock-screen player: a title row (a slot for the small artwork,
// title and artist, audio bars), the time bar, and a row of controls (shuffle, previous,
// play or pause, next, lyrics). 300 x 166 points on the small look, 380 x 166 expanded.
#pragma once

#include "nowplaying/NowPlayingInfo.h"
#include "player/PlayerComponents.h"

#include <functional>
#include <optional>

namespace velmora {

class AccessibleArea;
class Accessibility;
class AudioBarsView;
class AudioVisualizer;
class NowPlayingController;
class ProgressScrubber;

class LockScreenCard final : public ObservedItem {
public:
    struct LyricsButton {
        bool isActive = false;  // the lyrics column is shown
        bool isEnabled = false; // lyrics are loaded, so the button can act
        std::function<void()> action;
    };
    // What the card shows, read (and followed) whenever it lays out.
    struct Inputs {
        std::function<std::optional<NowPlayingInfo>()> info;
        std::function<double()> clarity;
        std::function<bool()> reservesArtworkSlot;
        // None when lyrics are switched off: a placeholder keeps the button's place.
        std::function<std::optional<LyricsButton>()> lyricsButton;
    };

    LockScreenCard(Inputs inputs, NowPlayingController& nowPlaying, AudioVisualizer& visualizer,
                   const Accessibility* accessibility, PlayerTime time,
                   QGraphicsItem* parent = nullptr);

    void setWidth(double width) { m_width.set(width); }

    static constexpr double height = 166;
    static constexpr double margin = 16;
    static constexpr double cornerRadius = 26;
    static constexpr double rowHeight = 50;
    static constexpr double artworkSlot = 50;

    // The shuffle button's look; none draws a placeholder of its size instead.
    struct ShuffleLook {
        double opacity = 1;
        QString value; // "On" or "Off"
        bool operator==(const ShuffleLook&) const = default;
    };
    static std::optional<ShuffleLook> shuffleLook(const NowPlayingInfo& info);
    struct LyricsLook {
        QString symbol;
        double opacity = 1;
        bool takesClicks = true;
        QString label;
        bool operator==(const LyricsLook&) const = default;
    };
    static LyricsLook lyricsLook(const LyricsButton& button);

    // The pieces, for the views around it and for checks.
    ControlButton& shuffleButton() const { return *m_shuffle; }
    ControlButton& previousButton() const { return *m_previous; }
    ControlButton& playButton() const { return *m_play; }
    ControlButton& nextButton() const { return *m_next; }
    ControlButton& lyricsButton() const { return *m_lyrics; }
    ProgressScrubber& scrubber() const { return *m_scrubber; }
    AudioBarsView& bars() const { return *m_bars; }
    // Where the title and the second line start, in card coordinates.
    double textLeft() const { return m_textLeft; }
    QString shownTitle() const { return m_title; }
    QString shownSubtitle() const { return m_subtitle; }
    // The accessibility texts of the shuffle and lyrics controls (empty when absent).
    QString shuffleValue() const { return m_shuffleValue; }
    QString lyricsLabel() const { return m_lyricsLabel; }

    static const TextStyle titleStyle;
    static const TextStyle subtitleStyle;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QPainterPath shape() const override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    NowPlayingInfo currentInfo() const;

    Inputs m_inputs;
    NowPlayingController& m_nowPlaying;
    const Accessibility* m_accessibility;
    Observable<double> m_width{300};
    // The record last shown: a card on its way out keeps it.
    mutable NowPlayingInfo m_lastInfo;
    AudioBarsView* m_bars;
    ProgressScrubber* m_scrubber;
    ControlButton* m_shuffle;
    ControlButton* m_previous;
    ControlButton* m_play;
    ControlButton* m_next;
    ControlButton* m_lyrics;
    AccessibleArea* m_titleArea;
    double m_textLeft = margin;
    double m_textWidth = 0;
    QString m_title;
    QString m_subtitle;
    QString m_shuffleValue;
    QString m_lyricsLabel;
};

} // namespace velmora
