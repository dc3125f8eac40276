// The lyrics as the players draw them: the sung line alone (LyricLineView), and the
// whole state of the lyrics controller with a scrolling list of lines (LyricsPanelView,
// LyricsList). The sung line follows the line timing: a redraw at each change date of
// the schedule asks which line is sung at that date.
#pragma once

#include "lyrics/Lyrics.h"
#include "lyrics/LyricsController.h"
#include "nowplaying/NowPlayingInfo.h"
#include "player/PlayerComponents.h"

#include <functional>
#include <optional>

namespace velmora {

class AccessibleArea;
class Accessibility;
class TransitionHost;

// The placeholder of a line without text, and of the single line while none is sung.
inline const QString lyricPlaceholder = QStringLiteral("\u266A");
// The text shown for line `index` (the placeholder for none or an empty line).
QString lyricLineText(const Lyrics& lyrics, std::optional<int> index);

// Follows which line of `lyrics` is sung for `info`, moving on at the change dates of
// the schedule only. Setting other lyrics or another record starts a new schedule.
class LyricsTimeline {
public:
    explicit LyricsTimeline(PlayerTime time)
        : m_time(time) {}

    void set(const Lyrics& lyrics, const NowPlayingInfo& info);
    // The sung line (an observable read).
    std::optional<int> index() const { return m_index.get(); }
    // The dates still waiting (for tests and for checking that a pause stops it).
    bool isWaiting() const { return m_next.isPending(); }

private:
    void redraw(const QDateTime& date);
    void scheduleNext();

    PlayerTime m_time;
    std::optional<std::pair<Lyrics, NowPlayingInfo>> m_inputs;
    std::vector<QDateTime> m_dates; // still to come, ascending
    Observable<std::optional<int>> m_index;
    ScheduledTask m_next;
};

// The sung line on one line of small text that rolls up when the line changes.
class LyricLineView final : public ObservedItem {
public:
    LyricLineView(const Accessibility* accessibility, PlayerTime time,
                  QGraphicsItem* parent = nullptr);
    ~LyricLineView() override;

    void set(const Lyrics& lyrics, const NowPlayingInfo& info);
    void setSize(QSizeF size) { m_size.set(size); }
    std::optional<int> index() const { return m_timeline.index(); }
    QString text() const;
    TransitionHost& host() const { return *m_host; }

    static const TextStyle style;
    // The smallest a long line shrinks to before it is cut short.
    static constexpr double minimumScale = 0.88;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    const Accessibility* m_accessibility;
    LyricsTimeline m_timeline;
    std::optional<Lyrics> m_lyrics;
    Observable<QSizeF> m_size{QSizeF(160, 24)};
    TransitionHost* m_host;
    bool m_shown = false;
};

// All lines of one track's lyrics, the sung one bright and held in the middle.
class LyricsList final : public ObservedItem {
public:
    LyricsList(Lyrics lyrics, std::function<void(double)> onSeek, double fontSize,
               Qt::Alignment alignment, const Accessibility* accessibility,
               QGraphicsItem* parent = nullptr);
    ~LyricsList() override;

    void setCurrent(std::optional<int> current);
    void setSize(QSizeF size);
    std::optional<int> current() const { return m_current.get(); }
    // How far the content is scrolled, in points from its top.
    double scrollOffset() const { return m_offset.value(); }
    double targetOffset() const { return m_offset.target(); }
    // Row `k`'s frame in the content (before scrolling).
    QRectF rowFrame(int k) const;
    double rowOpacity(int k) const;
    // The opacity of a row by whether it is current, and whether any is.
    static double opacityFor(bool isCurrent, bool anyCurrent);

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    struct Row;
    void measure();
    void placeAreas();
    void scrollTo(int k, bool animated);
    double maxOffset() const;

    Lyrics m_lyrics;
    std::function<void(double)> m_onSeek;
    double m_fontSize;
    bool m_centred;
    const Accessibility* m_accessibility;
    QSizeF m_size{300, 106};
    std::vector<std::unique_ptr<Row>> m_rows;
    std::vector<AccessibleArea*> m_areas;
    double m_contentHeight = 0;
    Observable<std::optional<int>> m_current;
    bool m_hasAppeared = false;
    AnimatedValue<double> m_offset{0};
    std::optional<int> m_pressedRow;
};

// What the panel shows for a state of the lyrics controller.
struct LyricsPanelContent {
    enum class Kind { nothing, message, syncedList, plainList };
    Kind kind = Kind::nothing;
    QString text;   // message
    QString symbol; // message
    bool operator==(const LyricsPanelContent&) const = default;
};
LyricsPanelContent lyricsPanelContent(const LyricsController::State& state);

class LyricsPanelView final : public ObservedItem {
public:
    LyricsPanelView(std::function<LyricsController::State()> state,
                    std::function<std::optional<NowPlayingInfo>()> info,
                    std::function<void(double)> onSeek, double fontSize, Qt::Alignment alignment,
                    const Accessibility* accessibility, PlayerTime time,
                    QGraphicsItem* parent = nullptr);
    ~LyricsPanelView() override;

    void setSize(QSizeF size) { m_size.set(size); }
    // The list shown, when lyrics are listed.
    LyricsList* list() const { return m_list; }
    const LyricsPanelContent& content() const { return m_content; }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    std::function<LyricsController::State()> m_state;
    std::function<std::optional<NowPlayingInfo>()> m_info;
    std::function<void(double)> m_onSeek;
    double m_fontSize;
    Qt::Alignment m_alignment;
    const Accessibility* m_accessibility;
    LyricsTimeline m_timeline;
    Observable<QSizeF> m_size{QSizeF(440, 106)};
    LyricsPanelContent m_content;
    std::optional<Lyrics> m_listed;
    LyricsList* m_list = nullptr;
    AccessibleArea* m_messageArea;
};

} // namespace velmora
