/*
 * Builds the row's pieces once and then repositions them on each layout from the model, the row
 * width and the settle value. The constructor posts attaching the shared geometry and starting the
 * entrance to the main thread, because the host places the item only after constructing it. The
 * entrance drives the settle value from 0 to 1. layout() uses that value for the lyric line's
 * opacity, scale, drop and blur, and uses its target to tell a line that belongs to the entrance
 * from one that arrives later with its own transition.
 */
#include "player/CompactPlayerView.h"

#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "lyrics/LyricsController.h"
#include "player/LyricsViews.h"
#include "notch/NotchViewModel.h"
#include "nowplaying/NowPlayingController.h"
#include "platform/Accessibility.h"
#include "player/AudioBarsView.h"
#include "player/ExpandedPlayerView.h"
#include "ui/AccessibleItem.h"
#include "ui/GroupItem.h"
#include "ui/LayerEffect.h"
#include "ui/MatchedGeometry.h"
#include "ui/TransitionHost.h"

namespace velmora {

namespace {

// The animation of a change between the closed and the open notch's players.
Animation geometryAnimation(bool reduceMotion) {
    return reduceMotion ? Animation::easeOut(0.16) : Animation::spring(0.32, 0.9);
}

} // namespace

// Beside a camera housing the square is 10 points lower than the notch, kept within 14 to 22: a
// notch height of 28 gives 18, 20 gives 14 and 38 gives 22.
double CompactPlayerView::artworkSide(const NotchGeometry& geometry) {
    if (!geometry.hasPhysicalNotch) return 22;
    return std::min(22.0, std::max(14.0, geometry.notchSize.height - 10));
}

CompactPlayerView::LyricPlacement CompactPlayerView::lyricPlacement(bool showsLyricLine,
                                                                    bool hasPhysicalNotch) {
    if (!showsLyricLine) return LyricPlacement::none;
    return hasPhysicalNotch ? LyricPlacement::belowHousing : LyricPlacement::besideArtwork;
}

double CompactPlayerView::rowInset(bool showsLyricLine, bool isIsland) {
    if (!showsLyricLine) return 7;
    return isIsland ? 16 : 12;
}

// A line beside the artwork needs a row of at least 36 points. A line below the housing leaves the
// row at the notch height, and layout() adds the line's own height afterwards.
double CompactPlayerView::rowHeight(LyricPlacement placement, double notchHeight) {
    return placement == LyricPlacement::besideArtwork ? std::max(36.0, notchHeight) : notchHeight;
}

CompactPlayerView::CompactPlayerView(NotchViewModel& model, MatchedGeometry* geometryNamespace,
                                     const Accessibility* accessibility, PlayerTime time,
                                     QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_model(model)
    , m_namespace(geometryNamespace)
    , m_accessibility(accessibility)
    , m_time(time)
    , m_artworkBlock(new GroupItem(this, GroupItem::Bounds::children))
    , m_artwork(new ArtworkView([&model] { return model.nowPlaying.artwork(); }, 5, m_artworkBlock))
    , m_barsBlock(new GroupItem(this, GroupItem::Bounds::children))
    , m_bars(new AudioBarsView(
          [&model] {
              const auto& info = model.nowPlaying.info();
              return info && info->isPlaying;
          },
          [&model] { return model.nowPlaying.accentColor(); }, model.visualizer, accessibility,
          m_barsBlock))
    , m_lineBlock(new GroupItem(this, GroupItem::Bounds::children))
    , m_lineHost(new TransitionHost(m_lineBlock)) {
    // Its pieces draw; a frame of the bars skips the holder.
    setFlag(ItemHasNoContents);
    // Read once, and before the entrances that take it: a later change of the setting does not
    // reach this view. A null accessibility object counts as no reduced motion.
    m_reduceMotion = accessibility && accessibility->reduceMotion();
    // What plays, with the sung line inside.
    AccessibleItem::declare(this, QAccessible::Grouping)
        .name([&model] {
            const auto& info = model.nowPlaying.info();
            return info ? info->title : QString();
        })
        .value([&model] {
            const auto& info = model.nowPlaying.info();
            return info ? playerSubtitle(*info) : QString();
        });
    // Artwork and bars grow out from their sides next to the camera.
    m_artworkEntrance =
        new Entrance(m_artworkBlock, Entrance::Kind::emerging, m_reduceMotion, QPointF(1, 0.5));
    m_barsEntrance =
        new Entrance(m_barsBlock, Entrance::Kind::emerging, m_reduceMotion, QPointF(0, 0.5));
    // Once the host has placed the player: share the geometry and play the entrance.
    postToMain([guard = QPointer<CompactPlayerView>(this)] {
        // The view may be gone by the time the posted call runs.
        if (!guard) return;
        guard->attachGeometry();
        guard->enter();
    });
}

CompactPlayerView::~CompactPlayerView() {
    // The namespace was handed plain pointers to the artwork and the bars. They are child items,
    // so they still exist in this body and are deleted only after it.
    if (m_namespace) {
        m_namespace->detach(QStringLiteral("artwork"), m_artwork);
        m_namespace->detach(QStringLiteral("audio-bars"), m_bars);
    }
}

void CompactPlayerView::attachGeometry() {
    if (!m_namespace) return;
    const Animation animation = geometryAnimation(m_reduceMotion);
    m_artworkEntrance->atRest(
        [&] { m_namespace->attach(QStringLiteral("artwork"), m_artwork, animation); });
    m_barsEntrance->atRest(
        [&] { m_namespace->attach(QStringLiteral("audio-bars"), m_bars, animation); });
}

// Both paths give the settle value a target of 1, which is what layout() reads as "entered";
// without it a line would stay at opacity 0.
void CompactPlayerView::enter() {
    if (m_reduceMotion) {
        m_artworkEntrance->show(Animation::easeOut(0.16));
        m_barsEntrance->show(Animation::easeOut(0.16));
        m_lyricSettle.set(1, Animation::easeOut(0.2));
        return;
    }
    const Animation appear = Animation::spring(0.3, 0.88).delay(0.05);
    m_artworkEntrance->show(appear);
    m_barsEntrance->show(appear);
    m_lyricSettle.set(1, Animation::spring(0.48, 0.86).delay(0.08));
}

QRectF CompactPlayerView::layout() {
    const NotchGeometry& geometry = m_model.geometry();
    const bool showsLine = m_model.showsLyricLine();
    const double width = m_width.get();
    const double notchHeight = geometry.notchSize.height;
    const LyricPlacement placement = lyricPlacement(showsLine, geometry.hasPhysicalNotch);
    const double inset = rowInset(showsLine, showsLine && m_model.isIsland());
    const double height = rowHeight(placement, notchHeight);

    // The line is drawn only with synced lyrics loaded and a record to time them by.
    const auto& info = m_model.nowPlaying.info();
    const auto* loaded = std::get_if<LyricsController::Loaded>(&m_model.lyrics.state());
    const bool drawable =
        placement != LyricPlacement::none && info && loaded && loaded->lyrics.isSynced;
    // `m_drawn` says what is really on show, while the row's height and inset follow `placement`,
    // the wanted position.
    m_drawn = drawable ? placement : LyricPlacement::none;

    const double side = artworkSide(geometry);
    m_artwork->setSize(QSizeF(side, side));
    m_artworkBlock->setPos(inset, (height - side) / 2);
    const QSizeF bars(5.0 * AudioBarsView::barCount - 2, AudioBarsView::height);
    m_barsBlock->setPos(width - inset - bars.width(), (height - bars.height()) / 2);
    m_rowFrame = QRectF(0, 0, width, height);

    // A line wanted after the entrance comes in (and any line goes) with its transition:
    // below the housing from 92 % about its top centre and 8 points higher, beside the
    // artwork by fading; with reduce motion always by fading.
    const bool entered = m_lyricSettle.target() >= 1;
    const Transition lineTransition = m_reduceMotion || placement != LyricPlacement::belowHousing
                                          ? Transition::opacity()
                                          : Transition::scale(0.92, QPointF(0.5, 0))
                                                .combined(Transition::offset(QPointF(0, -8)))
                                                .combined(Transition::opacity());
    // It comes with the lyric line's turning on, which the notch animates on its calm
    // spring (a short ease with reduce motion).
    const std::optional<Animation> lineAnimation =
        !entered ? std::nullopt
                 : std::optional(m_reduceMotion ? Animation::easeOut(0.16)
                                                : Animation::spring(0.32, 0.96));
    // The identity is the same for every track, so new lyrics reach the line through set() below.
    // The code after this counts on getting an item exactly when an identity is passed: only then
    // are `loaded` and `info` known to be set.
    m_line = static_cast<LyricLineView*>(m_lineHost->show(
        drawable ? std::optional(QStringLiteral("line")) : std::nullopt,
        [this] { return new LyricLineView(m_accessibility, m_time); }, lineTransition,
        lineAnimation));
    if (m_line) m_line->set(loaded->lyrics, *info);
    // A spring can run past its target; the clamp keeps the opacity at most 1 and `away` from
    // going negative.
    const double settle = std::clamp(m_lyricSettle.value(), 0.0, 1.0);
    const double away = 1 - settle;
    double total = height;
    m_lineBlock->setOpacity(settle);
    if (m_drawn == LyricPlacement::besideArtwork) {
        // With a width of 300, an inset of 16, artwork of 22 and bars of 18, the line runs from 48
        // to 256.
        const double left = inset + side + 10;
        const double right = width - inset - bars.width() - 10;
        m_line->setSize(QSizeF(std::max(0.0, right - left), height));
        m_lineBlock->setPos(left, 0);
        // Clears a scale or drop left by an earlier layout below the housing.
        m_lineBlock->setTransform(QTransform());
    } else if (m_drawn == LyricPlacement::belowHousing) {
        const QSizeF size(std::max(0.0, width - 40), belowLineHeight);
        m_line->setSize(size);
        m_lineBlock->setPos(20, height);
        // It settles from 12 % larger about its top centre and 14 points lower.
        const double scale = m_reduceMotion ? 1 : 1 + 0.12 * away;
        const double drop = m_reduceMotion ? 0 : 14 * away;
        const double cx = size.width() / 2;
        // Qt applies these from left to right: the top centre moves to the origin, the line is
        // scaled there, then moved back and down. Half settled, the scale is 1.06 and the drop 7
        // points.
        m_lineBlock->setTransform(QTransform::fromTranslate(-cx, 0) *
                                  QTransform::fromScale(scale, scale) *
                                  QTransform::fromTranslate(cx, drop));
        total += belowLineHeight;
    }
    const double blur = m_reduceMotion ? 0 : 3 * away;
    // The effect is made once and reused while the blur shrinks, then removed at about 98 %
    // settled, so a line at rest is painted without an effect. Replacing it with null also deletes
    // it, since the item owns its effect.
    if (blur > 0.05) {
        auto* effect = dynamic_cast<LayerEffect*>(m_lineBlock->graphicsEffect());
        if (!effect) m_lineBlock->setGraphicsEffect(effect = new LayerEffect);
        effect->setBlurRadius(blur);
    } else if (m_lineBlock->graphicsEffect()) {
        m_lineBlock->setGraphicsEffect(nullptr);
    }
    return QRectF(0, 0, width, total);
}

} // namespace velmora
