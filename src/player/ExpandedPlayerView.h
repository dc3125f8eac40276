// The now-playing page of the open notch: a placeholder while nothing plays; otherwise
// the music in the full layout (artwork, titles, scrubber, transport) or, beside the
// calendar column, in the compact layout; and the lyrics panel below it while lyrics
// are on and visible. Its blocks rise into place one after another when it appears.
#pragma once

#include "nowplaying/NowPlayingInfo.h"
#include "player/PlayerComponents.h"
#include "status/AudioOutputDevice.h"

#include <functional>
#include <optional>

namespace velmora {

class AccessibleArea;
class Accessibility;
class AudioBarsView;
class CalendarController;
class LyricsPanelView;
class MatchedGeometry;
class NotchViewModel;
class NowPlayingController;
class ProgressScrubber;
class TransitionHost;

// What the page draws.
struct PlayerArrangement {
    enum class Music { placeholder, full, compact };
    Music music = Music::placeholder;
    bool calendar = false;
    bool lyricsPanel = false;
    bool operator==(const PlayerArrangement&) const = default;
};
PlayerArrangement playerArrangement(bool hasRecord, bool showsCalendar, bool showsLyricsPanel);

// The second line of the titles: the artist, or the album when there is no artist.
QString playerSubtitle(const NowPlayingInfo& info);
// The identity of the title block: a new one replaces the titles with a transition.
QString playerTitleIdentity(const NowPlayingInfo& info);

// The output button's symbol and help text for the listed devices and the default one.
struct OutputButtonLook {
    QString symbol;
    QString help;
    bool operator==(const OutputButtonLook&) const = default;
};
OutputButtonLook outputButtonLook(const std::vector<AudioOutputDevice>& devices,
                                  std::optional<AudioHardware::DeviceID> currentID);

// The source of the music on the artwork's corner or in the title row: the AirPlay
// symbol while this machine receives AirPlay, else the playing application's icon.
class SourceBadge final : public ObservedItem {
public:
    enum class Kind { none, airPlay, appIcon };
    static Kind kind(bool isAirPlayReceiver, bool hasAppIcon);

    SourceBadge(NowPlayingController& nowPlaying, double size, bool onArtwork,
                QGraphicsItem* parent = nullptr);
    Kind kind() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    NowPlayingController& m_nowPlaying;
    double m_size;
    bool m_onArtwork;
};

class ExpandedPlayerView final : public ObservedItem {
public:
    // The calendar column of the calendar views, made for the page with the calendar
    // service and the action that opens the calendar page.
    using CalendarColumnFactory = std::function<QGraphicsObject*(
        CalendarController& calendar, std::function<void()> open, QGraphicsItem* parent)>;

    ExpandedPlayerView(NotchViewModel& model, MatchedGeometry* geometryNamespace,
                       const Accessibility* accessibility, PlayerTime time,
                       QGraphicsItem* parent = nullptr);
    ~ExpandedPlayerView() override;

    // The page's frame, as the host sizes it.
    void setSize(QSizeF size) { m_size.set(size); }
    void setCalendarColumnFactory(CalendarColumnFactory factory);

    static constexpr double musicHeight = 96;
    static constexpr double panelSpacing = 12;
    static constexpr double panelHeight = 106;
    static constexpr double calendarWidth = 176;

    const PlayerArrangement& arrangement() const { return m_arrangement; }
    bool hasAppeared() const { return m_hasAppeared; }

    // The pieces on the page now (none when the arrangement has no such piece).
    struct Pieces {
        QGraphicsObject* artworkBlock = nullptr;
        ArtworkView* artwork = nullptr;
        TransitionHost* titles = nullptr;
        SymbolButton* lyricsButton = nullptr;
        SourceBadge* badge = nullptr;
        AudioBarsView* bars = nullptr;
        ProgressScrubber* scrubber = nullptr;
        ControlButton* previous = nullptr;
        ControlButton* playPause = nullptr;
        ControlButton* next = nullptr;
        SymbolButton* outputButton = nullptr;
        QGraphicsObject* calendar = nullptr;
        LyricsPanelView* lyricsPanel = nullptr;
        std::vector<QGraphicsObject*> blocks; // everything that rises, music first
    };
    const Pieces& pieces() const { return m_pieces; }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    void appear();
    void build(const PlayerArrangement& arrangement);
    void clearMusic();
    QGraphicsObject* block(int step);
    void layOutFull(double width, double top);
    void layOutCompact(double width, double top);
    void layOutTitles(QPointF at, double width, double titleSize, double subtitleSize);
    SymbolButton* makeLyricsButton(QGraphicsItem* parent);
    SymbolButton* makeOutputButton(double width, QGraphicsItem* parent);
    void attachGeometry();
    void detachGeometry();

    NotchViewModel& m_model;
    MatchedGeometry* m_namespace;
    const Accessibility* m_accessibility;
    PlayerTime m_time;
    CalendarColumnFactory m_calendarFactory;
    Observable<QSizeF> m_size{QSizeF(470, 96)};
    Observable<int> m_factoryChanges{0};
    PlayerArrangement m_arrangement;
    bool m_built = false;
    bool m_attachAfterLayout = false; // new music pieces wait for their places
    bool m_hasAppeared = false;
    bool m_reduceMotion = false;
    Pieces m_pieces;
    QGraphicsObject* m_calendarBlock = nullptr;
    QGraphicsObject* m_panelBlock = nullptr;
    Observable<double> m_titleWidth{200};
    QRectF m_placeholderFrame;
    AccessibleArea* m_placeholderArea = nullptr;
};

} // namespace velmora
