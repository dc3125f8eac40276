/*
 * Keeps the open notch's music page in step with the model. Each layout() derives an arrangement,
 * lets build() create or remove pieces until they match it, positions them for the full or the
 * compact form, and only then hands new artwork and bars to the shared geometry. The pieces are
 * held as plain pointers beside a list of blocks, so whatever deletes a block must also take it
 * off the list and clear its pointers. appear() runs once, posted by the constructor; before it
 * blocks wait for their staggered rise, after it they are shown at once and late columns fade in.
 * The small functions at the top choose subtitles, identities and symbols, and the compact player
 * uses the subtitle too.
 */
#include "player/ExpandedPlayerView.h"

#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "lyrics/LyricsController.h"
#include "player/LyricsViews.h"
#include "notch/NotchViewModel.h"
#include "nowplaying/NowPlayingController.h"
#include "platform/Accessibility.h"
#include "player/AudioBarsView.h"
#include "player/ProgressScrubber.h"
#include "status/AudioOutputController.h"
#include "ui/AccessibleItem.h"
#include "ui/GroupItem.h"
#include "ui/LayerEffect.h"
#include "ui/MatchedGeometry.h"
#include "ui/TransitionHost.h"

#include <QPainter>

#include <utility>

namespace velmora {

// The calendar alone decides between full and compact music. Without a record the lyrics panel is
// dropped even if wanted, but the calendar stays: no record with both wanted gives the placeholder
// beside the calendar.
PlayerArrangement playerArrangement(bool hasRecord, bool showsCalendar, bool showsLyricsPanel) {
    using Music = PlayerArrangement::Music;
    if (!hasRecord) return {Music::placeholder, showsCalendar, false};
    return {showsCalendar ? Music::compact : Music::full, showsCalendar, showsLyricsPanel};
}

QString playerSubtitle(const NowPlayingInfo& info) {
    return info.artist.isEmpty() ? info.album : info.artist;
}

// Decides when the titles are replaced with a transition. A change of anything else, such as the
// album, keeps the identity and is taken over in place by TitleBlock::setInfo().
QString playerTitleIdentity(const NowPlayingInfo& info) {
    return info.title + info.artist;
}

OutputButtonLook outputButtonLook(const std::vector<AudioOutputDevice>& devices,
                                  std::optional<AudioHardware::DeviceID> currentID) {
    // The general speaker symbol serves both when no current device is known and when its ID is
    // not in the list.
    if (currentID) {
        for (const AudioOutputDevice& device : devices)
            if (device.id == *currentID)
                return {device.systemImage, QObject::tr("Output: ") + device.name};
    }
    return {QStringLiteral("speaker.wave.2"), QObject::tr("Audio output")};
}

// --- source badge

SourceBadge::Kind SourceBadge::kind(bool isAirPlayReceiver, bool hasAppIcon) {
    // AirPlay takes precedence over an application icon.
    if (isAirPlayReceiver) return Kind::airPlay;
    return hasAppIcon ? Kind::appIcon : Kind::none;
}

SourceBadge::SourceBadge(NowPlayingController& nowPlaying, double size, bool onArtwork,
                         QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_nowPlaying(nowPlaying)
    , m_size(size)
    , m_onArtwork(onArtwork) {
    // Only the AirPlay mark says something; an application's icon is decoration.
    AccessibleItem::declare(this, QAccessible::Graphic)
        .name(tr("Playing on this computer through AirPlay"))
        .hidden([this] { return kind() != Kind::airPlay; });
}

SourceBadge::Kind SourceBadge::kind() const {
    const bool airPlay = m_nowPlaying.isAirPlayReceiver();
    // The icon is not asked for while AirPlay is the source.
    return kind(airPlay, !airPlay && m_nowPlaying.sourceAppIcon() != nullptr);
}

// The tool tip is set here so that it changes with the kind; an empty string removes it.
QRectF SourceBadge::layout() {
    const Kind k = kind();
    setToolTip(k == Kind::airPlay ? tr("Playing on this computer through AirPlay") : QString());
    // Without a source to show the badge takes no room.
    return k == Kind::none ? QRectF() : QRectF(0, 0, m_size, m_size);
}

void SourceBadge::draw(QPainter& painter) {
    const QRectF frame(0, 0, m_size, m_size);
    switch (kind()) {
    case Kind::none:
        return;
    case Kind::airPlay:
        // On the artwork the mark needs a dark disc to stand out and is drawn smaller to fit
        // inside it: 11 points for a badge of 20. In the title row a badge of 18 gets a mark of
        // 12.6 without a disc.
        if (m_onArtwork) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.75));
            painter.drawEllipse(frame);
        }
        Symbols::shared().draw(painter, QStringLiteral("airplayaudio"), frame.center(),
                               SymbolStyle(m_size * (m_onArtwork ? 0.55 : 0.7), QFont::DemiBold,
                                           QColor::fromRgbF(1, 1, 1, m_onArtwork ? 1.0 : 0.7)));
        return;
    case Kind::appIcon:
        // kind() found an icon, but the pointer is still tested before it is dereferenced.
        if (const SharedImage& icon = m_nowPlaying.sourceAppIcon()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(frame, *icon);
        }
        return;
    }
}

// --- the page

namespace {

// The title and, below it, the artist (or album), one line each.
class TitleBlock final : public ObservedItem {
public:
    TitleBlock(NowPlayingInfo info, double titleSize, double subtitleSize,
               const Observable<double>& width, QGraphicsItem* parent)
        : ObservedItem(parent)
        , m_info(std::move(info))
        , m_title{titleSize, QFont::DemiBold}
        , m_subtitle{subtitleSize, QFont::Normal}
        , m_width(width) {
        AccessibleItem::declare(this, QAccessible::StaticText)
            .name([this] { return m_info.title; })
            .value([this] { return playerSubtitle(m_info); });
    }

    // Called on every layout of the page, so equal info returns early and causes neither a repaint
    // nor an accessibility announcement.
    void setInfo(const NowPlayingInfo& info) {
        if (info == m_info) return;
        m_info = info;
        update();
        AccessibleItem::of(this)->announceChanges();
    }
    // Static because the page needs the height to centre its column before a block exists. The 1
    // point between the lines must match the offset in draw().
    static double height(double titleSize, double subtitleSize) {
        return lineHeight({titleSize, QFont::DemiBold}) + 1 + lineHeight({subtitleSize});
    }

protected:
    QRectF layout() override {
        return QRectF(0, 0, m_width.get(), height(m_title.size, m_subtitle.size));
    }
    void draw(QPainter& painter) override {
        const double w = m_width.get();
        drawLine(painter, m_title, Qt::white, m_info.title, 0, 0, w);
        drawLine(painter, m_subtitle, QColor::fromRgbF(1, 1, 1, 0.6), playerSubtitle(m_info), 0,
                 lineHeight(m_title) + 1, w);
    }

private:
    NowPlayingInfo m_info;
    TextStyle m_title, m_subtitle;
    // Refers to the page's width value, which must outlive the block. An outgoing and an incoming
    // block share it, so both follow a new width while they cross.
    const Observable<double>& m_width;
};

// An item's opacity on its way in or out; it belongs to the item.
struct OpacityFade final : QObject {
    // As a child of the item the fade is deleted along with it, so its callbacks cannot outlive
    // the item they capture.
    explicit OpacityFade(QGraphicsObject* item)
        : QObject(item) {}
    AnimatedValue<double> opacity{1};
};

// Fades an item out and deletes it.
void fadeAway(QGraphicsObject* item, std::optional<Animation> animation) {
    // Null is accepted, so callers need not test for a column that was never made.
    if (!item) return;
    if (!animation) {
        discard(item);
        return;
    }
    auto* fade = new OpacityFade(item);
    // Starts from the item's present opacity, so a partly transparent item does not flash up
    // first.
    fade->opacity.set(item->opacity());
    fade->opacity.onPresent = [item, fade] { item->setOpacity(fade->opacity.value()); };
    // Deletion is deferred because this runs from the animated value itself, which belongs to the
    // fade and so to the item; deleting at once would destroy the value during its own callback.
    fade->opacity.set(0, animation, [item] { item->deleteLater(); });
}

// Fades an item in: a column that arrives after the page's entrance comes in with the
// opacity transition instead of its rise.
void fadeIn(QGraphicsObject* item, const Animation& animation) {
    if (!item) return;
    auto* fade = new OpacityFade(item);
    fade->opacity.set(0);
    // Set by hand because `onPresent` is not connected yet when the value drops to 0; otherwise
    // the item could show at full opacity before the first step.
    item->setOpacity(0);
    fade->opacity.onPresent = [item, fade] { item->setOpacity(fade->opacity.value()); };
    // Only the helper goes; the item stays at full opacity.
    fade->opacity.set(1, animation, [fade] { fade->deleteLater(); });
}

// The same values as the compact player's geometry animation, so artwork and bars move alike
// whichever way the notch changes.
Animation pageAnimation(bool reduceMotion) {
    return reduceMotion ? Animation::easeOut(0.16) : Animation::spring(0.32, 0.9);
}

} // namespace

ExpandedPlayerView::ExpandedPlayerView(NotchViewModel& model, MatchedGeometry* geometryNamespace,
                                       const Accessibility* accessibility, PlayerTime time,
                                       QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_model(model)
    , m_namespace(geometryNamespace)
    , m_accessibility(accessibility)
    , m_time(time) {
    // Read once: the entrances and transitions made later all use this value, even if the setting
    // changes while the page is open.
    m_reduceMotion = accessibility && accessibility->reduceMotion();
    // Once the host has placed the page: share the geometry and rise into place.
    postToMain([guard = QPointer<ExpandedPlayerView>(this)] {
        if (guard) guard->appear();
    });
}

// Runs while the artwork and bars, which are child items, still exist.
ExpandedPlayerView::~ExpandedPlayerView() {
    detachGeometry();
}

// Removes the old column at once, without a fade, and leaves making the new one to build() during
// the next layout.
void ExpandedPlayerView::setCalendarColumnFactory(CalendarColumnFactory factory) {
    m_calendarFactory = std::move(factory);
    // Taken off the list first, so that appear() and clearMusic() never meet a deleted block.
    if (m_calendarBlock) std::erase(m_pieces.blocks, m_calendarBlock);
    discard(m_calendarBlock);
    m_calendarBlock = nullptr;
    m_pieces.calendar = nullptr;
    // layout() reads this counter, so raising it brings a new layout. peek() gets the old value
    // without registering the caller as a reader.
    m_factoryChanges.set(m_factoryChanges.peek() + 1);
}

void ExpandedPlayerView::appear() {
    if (m_hasAppeared) return;
    // Must be set before attachGeometry(), which does nothing until the page has appeared.
    m_hasAppeared = true;
    attachGeometry();
    for (QGraphicsObject* b : m_pieces.blocks) {
        // block() stored the step in data slot 0; it sets the block's place in the staggered rise.
        // Only direct children are searched, so an entrance deeper inside a piece is not started
        // by mistake.
        if (auto* entrance = b->findChild<Entrance*>(QString(), Qt::FindDirectChildrenOnly))
            entrance->show(Entrance::risingAnimation(b->data(0).toInt(), m_reduceMotion));
    }
}

void ExpandedPlayerView::attachGeometry() {
    // A layout can come before appear(). Nothing is attached then, and appear() does it later with
    // whatever pieces exist.
    if (!m_namespace || !m_hasAppeared) return;
    const Animation animation = pageAnimation(m_reduceMotion);
    if (m_pieces.artwork)
        m_namespace->attach(QStringLiteral("artwork"), m_pieces.artwork, animation);
    if (m_pieces.bars) m_namespace->attach(QStringLiteral("audio-bars"), m_pieces.bars, animation);
}

void ExpandedPlayerView::detachGeometry() {
    if (!m_namespace) return;
    if (m_pieces.artwork) m_namespace->detach(QStringLiteral("artwork"), m_pieces.artwork);
    if (m_pieces.bars) m_namespace->detach(QStringLiteral("audio-bars"), m_pieces.bars);
}

// Makes an empty group with its own entrance and puts it on the list. `step` orders the rise:
// artwork 0, titles 1, then scrubber, controls and calendar, with the lyrics panel last at 4.
QGraphicsObject* ExpandedPlayerView::block(int step) {
    auto* b = new GroupItem(this, GroupItem::Bounds::children);
    b->setData(0, step);
    auto* entrance = new Entrance(b, Entrance::Kind::rising, m_reduceMotion);
    // Blocks made after the entrance take their final look at once.
    if (m_hasAppeared) entrance->show(std::nullopt);
    m_pieces.blocks.push_back(b);
    return b;
}

// Removes the music pieces but keeps the calendar and the lyrics panel, which do not depend on the
// music's form.
void ExpandedPlayerView::clearMusic() {
    // Needs the artwork and bars pointers, so it comes before the blocks holding them are
    // discarded.
    detachGeometry();
    for (QGraphicsObject* b : m_pieces.blocks)
        if (b != m_calendarBlock && b != m_panelBlock) discard(b);
    // Starting from a fresh set resets every music pointer. layout() relies on that: with the
    // placeholder it finds no artwork and skips the shadow.
    Pieces kept;
    kept.calendar = m_pieces.calendar;
    kept.lyricsPanel = m_pieces.lyricsPanel;
    m_pieces = kept;
    if (m_calendarBlock) m_pieces.blocks.push_back(m_calendarBlock);
    if (m_panelBlock) m_pieces.blocks.push_back(m_panelBlock);
}

// Filled or outlined symbol, opacity and help text are worked out from the setting whenever the
// look is asked for, so the button keeps no state of its own. The settings are captured by
// reference and must outlive it.
SymbolButton* ExpandedPlayerView::makeLyricsButton(QGraphicsItem* parent) {
    AppSettings& settings = m_model.settings;
    return new SymbolButton(
        [&settings] {
            const bool visible = settings.lyricsVisible();
            return SymbolButton::Look{
                visible ? QStringLiteral("quote.bubble.fill") : QStringLiteral("quote.bubble"),
                SymbolStyle(13, QFont::DemiBold, QColor::fromRgbF(1, 1, 1, visible ? 0.95 : 0.55)),
                visible ? tr("Hide lyrics") : tr("Show lyrics")};
        },
        QSizeF(22, 20), [&settings] { settings.setLyricsVisible(!settings.lyricsVisible()); },
        false, parent);
}

SymbolButton* ExpandedPlayerView::makeOutputButton(double width, QGraphicsItem* parent) {
    NotchViewModel& model = m_model;
    return new SymbolButton(
        [&model] {
            const OutputButtonLook look =
                outputButtonLook(model.audioOutputs.devices(), model.audioOutputs.currentID());
            return SymbolButton::Look{
                look.symbol, SymbolStyle(14, QFont::DemiBold, QColor::fromRgbF(1, 1, 1, 0.6)),
                look.help};
        },
        QSizeF(width, 28), [&model] { model.setPage(NotchViewModel::Page::outputs); }, false,
        parent);
}

// Compares the wanted arrangement with the last one and touches only the parts that differ: music,
// calendar and lyrics panel are handled separately, so opening the panel leaves the music pieces
// alone.
void ExpandedPlayerView::build(const PlayerArrangement& arrangement) {
    using M = PlayerArrangement::Music;
    NowPlayingController& np = m_model.nowPlaying;
    // `m_built` makes the first call build the music whatever `m_arrangement` starts with.
    const bool sameMusic = m_built && arrangement.music == m_arrangement.music;
    m_built = true;
    if (!sameMusic) {
        clearMusic();
        if (arrangement.music != M::placeholder) {
            const bool full = arrangement.music == M::full;
            QGraphicsObject* art = block(0);
            m_pieces.artworkBlock = art;
            m_pieces.artwork = new ArtworkView([&np] { return np.artwork(); }, full ? 14 : 12, art);
            // The compact form lays the badge over the artwork, the full form puts it in the title
            // row. layOutFull() and layOutCompact() count on exactly these parents.
            if (!full) m_pieces.badge = new SourceBadge(np, 20, true, art);

            QGraphicsObject* titleRow = block(1);
            m_pieces.titles = new TransitionHost(titleRow);
            if (full) {
                m_pieces.lyricsButton = makeLyricsButton(titleRow);
                m_pieces.badge = new SourceBadge(np, 18, false, titleRow);
            }
            m_pieces.bars = new AudioBarsView([&np] { return np.info() && np.info()->isPlaying; },
                                              [&np] { return np.accentColor(); },
                                              m_model.visualizer, m_accessibility, titleRow);

            if (full) {
                // Only the full form has a scrubber, so layOutCompact() must not touch this
                // pointer. Without a record it gets empty info.
                m_pieces.scrubber =
                    new ProgressScrubber([&np] { return np.info().value_or(NowPlayingInfo{}); },
                                         [&np] { return np.accentColor(); },
                                         [&np](double s) { np.seek(s); }, m_time, block(2));
            }
            // The compact form has no scrubber, so its controls rise one step earlier and leave no
            // pause in the stagger.
            QGraphicsObject* controls = block(full ? 3 : 2);
            const double small = full ? 17 : 12, large = full ? 22 : 16;
            m_pieces.previous =
                new ControlButton([] { return QStringLiteral("backward.fill"); }, small,
                                  [&np] { np.send(NowPlayingCommand::previousTrack); }, controls);
            m_pieces.playPause = new ControlButton(
                [&np] {
                    return np.info() && np.info()->isPlaying ? QStringLiteral("pause.fill")
                                                             : QStringLiteral("play.fill");
                },
                large, [&np] { np.togglePlayPause(); }, controls);
            m_pieces.next =
                new ControlButton([] { return QStringLiteral("forward.fill"); }, small,
                                  [&np] { np.send(NowPlayingCommand::nextTrack); }, controls);
            if (!full) m_pieces.lyricsButton = makeLyricsButton(controls);
            m_pieces.outputButton = makeOutputButton(full ? 28 : 24, controls);
            // The new artwork and bars take over the shared geometry once they are in place:
            // their parents still stand at the page's origin, and a frame handed over
            // now would be read against them.
            m_attachAfterLayout = true;
        }
    }
    // The calendar column, while the calendar is on and its views are there to make it.
    if (!arrangement.calendar || !m_calendarFactory) {
        if (m_calendarBlock) {
            // The fading block lives on for a moment, but the page forgets it now: left on the
            // list it could be discarded a second time by clearMusic(). If the calendar comes back
            // meanwhile, a new block is made beside the old one.
            std::erase(m_pieces.blocks, m_calendarBlock);
            fadeAway(m_calendarBlock,
                     m_hasAppeared ? std::optional(pageAnimation(m_reduceMotion)) : std::nullopt);
        }
        m_calendarBlock = nullptr;
        m_pieces.calendar = nullptr;
    } else if (!m_calendarBlock) {
        m_calendarBlock = block(2);
        NotchViewModel& model = m_model;
        m_pieces.calendar = m_calendarFactory(
            model.calendar, [&model] { model.setPage(NotchViewModel::Page::calendar); },
            m_calendarBlock);
        // After the entrance, block() shows the group at once, so the column inside it does the
        // fading.
        if (m_hasAppeared) fadeIn(m_pieces.calendar, pageAnimation(m_reduceMotion));
    }
    if (!arrangement.lyricsPanel) {
        if (m_panelBlock) {
            // Forgotten before it fades, for the same reason as the calendar block.
            std::erase(m_pieces.blocks, m_panelBlock);
            fadeAway(m_panelBlock,
                     m_hasAppeared ? std::optional(pageAnimation(m_reduceMotion)) : std::nullopt);
        }
        m_panelBlock = nullptr;
        m_pieces.lyricsPanel = nullptr;
    } else if (!m_panelBlock) {
        m_panelBlock = block(4);
        LyricsController& lyrics = m_model.lyrics;
        m_pieces.lyricsPanel =
            new LyricsPanelView([&lyrics] { return lyrics.state(); }, [&np] { return np.info(); },
                                [&np](double s) { np.seek(s); }, 14, Qt::AlignLeft, m_accessibility,
                                m_time, m_panelBlock);
        if (m_hasAppeared) fadeIn(m_pieces.lyricsPanel, pageAnimation(m_reduceMotion));
    }
    m_arrangement = arrangement;
}

void ExpandedPlayerView::layOutTitles(QPointF at, double width, double titleSize,
                                      double subtitleSize) {
    const NowPlayingInfo info = m_model.nowPlaying.info().value_or(NowPlayingInfo{});
    TransitionHost* host = m_pieces.titles;
    host->setPos(at);
    // Set before show(), so that a newly made block already measures itself with the right width.
    m_titleWidth.set(width);
    // A new track replaces the titles; the first ones are simply there.
    const bool animate = host->currentIdentity().has_value();
    // Both blocks blur and grow as they cross.
    const Transition transition = m_reduceMotion
                                      ? Transition::opacity()
                                      : Transition::blurReplace(Transition::BlurReplace::upUp);
    const Observable<double>& shared = m_titleWidth;
    // The font sizes reach a block only when it is made. That is enough, because a change between
    // full and compact makes a new host in build().
    QGraphicsItem* shown = host->show(
        playerTitleIdentity(info),
        [&] { return new TitleBlock(info, titleSize, subtitleSize, shared, nullptr); }, transition,
        animate ? std::optional(Animation::spring(0.45, 1.0)) : std::nullopt);
    // Brings a block whose identity stayed the same up to date; for a block just made it changes
    // nothing.
    static_cast<TitleBlock*>(shown)->setInfo(info);
}

static double rowHeightOf(std::initializer_list<double> heights) {
    return std::max(heights);
}

// Needs the pieces of the full form, so build() must have run for that arrangement. The titles,
// scrubber and controls are stacked with gaps of 6 and centred as one column in the music area.
void ExpandedPlayerView::layOutFull(double width, double top) {
    Pieces& p = m_pieces;
    const double column = 96 + 16;
    const double columnWidth = std::max(0.0, width - column);
    const double titleHeight = TitleBlock::height(15, 13);
    const double controlHeight = ControlButton::frameFor(22).height();
    const double columnHeight = titleHeight + 6 + p.scrubber->height() + 6 + controlHeight;
    const double y0 = top + (musicHeight - columnHeight) / 2;

    p.artworkBlock->setPos(0, top);
    p.artwork->setSize(QSizeF(96, 96));

    // The title row: titles, then (right-aligned, top-aligned) lyrics button, badge, bars.
    QGraphicsObject* titleRow = p.titles->parentObject();
    titleRow->setPos(column, y0);
    // `right` moves left past each piece that is shown. In a column of 300 the bars start at 282,
    // a badge at 256 and the lyrics button at 226, which leaves 218 for the titles; a hidden piece
    // gives its room to them.
    double right = columnWidth;
    const QSizeF bars(5.0 * 4 - 2, 14);
    right -= bars.width();
    p.bars->setPos(right, 0);
    const bool hasBadge = p.badge->kind() != SourceBadge::Kind::none;
    p.badge->setVisible(hasBadge);
    if (hasBadge) {
        right -= 8 + 18;
        p.badge->setPos(right, 0);
    }
    // Whether the button exists for the user depends on lyrics being enabled; whether the lyrics
    // are visible is what the button toggles.
    const bool lyricsButton = m_model.settings.lyricsEnabled();
    p.lyricsButton->setVisible(lyricsButton);
    if (lyricsButton) {
        right -= 8 + 22;
        p.lyricsButton->setPos(right, 0);
    }
    layOutTitles(QPointF(0, 0), std::max(0.0, right - 8), 15, 13);

    QGraphicsObject* scrubberBlock = p.scrubber->parentObject();
    scrubberBlock->setPos(column, y0 + titleHeight + 6);
    p.scrubber->setWidth(columnWidth);

    // The transport buttons sit in the middle of the column; the output button lies over
    // the row's trailing end and moves nothing.
    QGraphicsObject* controls = p.playPause->parentObject();
    controls->setPos(column, y0 + titleHeight + 6 + p.scrubber->height() + 6);
    const QSizeF small = ControlButton::frameFor(17), large = ControlButton::frameFor(22);
    // Two small buttons, one large one and the two gaps of 14 between the three.
    const double buttons = small.width() * 2 + large.width() + 14 * 2;
    double x = (columnWidth - buttons) / 2;
    for (ControlButton* b : {p.previous, p.playPause, p.next}) {
        const QSizeF f = b->frameSize();
        b->setPos(x, (controlHeight - f.height()) / 2);
        x += f.width() + 14;
    }
    p.outputButton->setPos(columnWidth - 28, (controlHeight - 28) / 2);
}

// Needs the pieces of the compact form. The artwork is centred by itself, and the titles and
// controls are centred as a column beside it.
void ExpandedPlayerView::layOutCompact(double width, double top) {
    Pieces& p = m_pieces;
    const double column = 72 + 10;
    const double columnWidth = std::max(0.0, width - column);
    const double titleHeight = TitleBlock::height(13, 11.5);
    // The row is as high as its tallest piece: the play button, the output button of 28 or the
    // lyrics button of 20.
    const double controlHeight = rowHeightOf({ControlButton::frameFor(16).height(), 28, 20});
    const double columnHeight = titleHeight + 8 + controlHeight;
    const double y0 = top + (musicHeight - columnHeight) / 2;

    p.artworkBlock->setPos(0, top + (musicHeight - 72) / 2);
    p.artwork->setSize(QSizeF(72, 72));
    // The badge overhangs the artwork's lower right corner.
    p.badge->setPos(72 - 20 + 5, 72 - 20 + 5);

    QGraphicsObject* titleRow = p.titles->parentObject();
    titleRow->setPos(column, y0);
    const QSizeF bars(5.0 * 4 - 2, 14);
    p.bars->setPos(columnWidth - bars.width(), 0);
    layOutTitles(QPointF(0, 0), std::max(0.0, columnWidth - bars.width() - 6), 13, 11.5);

    // The control row starts 9 points left of the titles.
    QGraphicsObject* controls = p.playPause->parentObject();
    controls->setPos(column - 9, y0 + titleHeight + 8);
    // Wider by the same 9 points, so the row still ends where the titles' column does.
    const double rowWidth = columnWidth + 9;
    double x = 0;
    for (ControlButton* b : {p.previous, p.playPause, p.next}) {
        const QSizeF f = b->frameSize();
        b->setPos(x, (controlHeight - f.height()) / 2);
        x += f.width();
    }
    // Placed from the trailing end: in a row of 209 the output button starts at 185 and the lyrics
    // button directly before it at 163.
    double right = rowWidth - 24;
    p.outputButton->setPos(right, (controlHeight - 28) / 2);
    const bool lyricsButton = m_model.settings.lyricsEnabled();
    p.lyricsButton->setVisible(lyricsButton);
    if (lyricsButton) {
        right -= 22;
        p.lyricsButton->setPos(right, (controlHeight - 20) / 2);
    }
}

QRectF ExpandedPlayerView::layout() {
    // The value is not used; reading it makes a new calendar factory trigger this layout again.
    m_factoryChanges.get();
    const auto& info = m_model.nowPlaying.info();
    const PlayerArrangement arrangement =
        playerArrangement(info.has_value(), m_model.showsCalendar(), m_model.showsLyricsPanel());
    // Comes before any positioning, since it may replace the pieces placed below.
    build(arrangement);
    const QSizeF size = m_size.get();
    const double width = size.width();
    // Asks for the block and not the arrangement: a calendar that is wanted but has no factory
    // must not take width from the music.
    const bool hasColumn = m_calendarBlock != nullptr;
    const double musicWidth = hasColumn ? width - 18 - calendarWidth : width;
    const double contentHeight =
        musicHeight + (arrangement.lyricsPanel ? panelSpacing + panelHeight : 0);
    // A placeholder without a calendar fills the whole space, so it starts at 0. Otherwise the
    // content is centred, and content higher than the space starts at the top instead of above it.
    const double top = arrangement.music == PlayerArrangement::Music::placeholder && !hasColumn
                           ? 0
                           : std::max(0.0, (size.height() - contentHeight) / 2);

    // The artwork casts a soft shadow in the accent colour.
    if (m_pieces.artwork) {
        const bool full = arrangement.music == PlayerArrangement::Music::full;
        QColor shadow = m_model.nowPlaying.accentColor();
        shadow.setAlphaF(full ? 0.35 : 0.3);
        // The effect is kept across layouts and only its shadow changes; new artwork starts
        // without one.
        auto* effect = dynamic_cast<LayerEffect*>(m_pieces.artwork->graphicsEffect());
        if (!effect) m_pieces.artwork->setGraphicsEffect(effect = new LayerEffect);
        effect->setShadow(Shadow{shadow, full ? 14.0 : 10.0, QPointF(0, full ? 4 : 3)});
    }
    if (arrangement.music == PlayerArrangement::Music::full) layOutFull(musicWidth, top);
    if (arrangement.music == PlayerArrangement::Music::compact) layOutCompact(musicWidth, top);
    // The flag is cleared as it is read, so the geometry is attached once for each rebuild, after
    // the blocks have their positions.
    if (std::exchange(m_attachAfterLayout, false)) attachGeometry();
    if (m_calendarBlock) m_calendarBlock->setPos(width - calendarWidth, top);
    if (m_pieces.lyricsPanel) {
        m_panelBlock->setPos(0, top + musicHeight + panelSpacing);
        m_pieces.lyricsPanel->setSize(QSizeF(width, panelHeight));
    }
    // An empty frame means that music is shown; draw() and the accessible area both go by it.
    m_placeholderFrame =
        arrangement.music != PlayerArrangement::Music::placeholder
            ? QRectF()
            : (hasColumn ? QRectF(0, top, musicWidth, musicHeight) : QRectF(QPointF(), size));
    // draw() paints the placeholder directly, so a separate item stands in for it with assistive
    // technology. It is made once and afterwards only moved or hidden.
    if (!m_placeholderArea) {
        m_placeholderArea = new AccessibleArea(this);
        AccessibleItem::declare(m_placeholderArea, QAccessible::StaticText)
            .name(tr("Nothing playing"));
    }
    m_placeholderArea->setRect(m_placeholderFrame);
    m_placeholderArea->setVisible(!m_placeholderFrame.isEmpty());
    return QRectF(QPointF(), size);
}

void ExpandedPlayerView::draw(QPainter& painter) {
    if (m_placeholderFrame.isEmpty()) return;
    // "Nothing playing" under a note, centred in the space offered.
    const QColor color = QColor::fromRgbF(1, 1, 1, 0.45);
    const TextStyle text{13, QFont::Medium};
    const double noteHeight = 22;
    // Symbol, gap of 8 and text are centred together as one group.
    const double total = noteHeight + 8 + lineHeight(text);
    const QPointF centre = m_placeholderFrame.center();
    const double top = centre.y() - total / 2;
    Symbols::shared().draw(painter, QStringLiteral("music.note"),
                           QPointF(centre.x(), top + noteHeight / 2),
                           SymbolStyle(22, QFont::DemiBold, color));
    drawLine(painter, text, color, tr("Nothing playing"), m_placeholderFrame.left(),
             top + noteHeight + 8, m_placeholderFrame.width(), Qt::AlignHCenter);
}

} // namespace velmora
