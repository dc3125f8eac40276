/*
 * Turns the lock-screen state, the current track and the lyrics into placed and animated items.
 * The root's layout() computes an arrangement, picks one animation for the whole change and passes
 * it to three transition hosts, for the backdrop, the wallpaper patch and the player. The nested
 * Player then moves one card and one artwork between their frames instead of building a second set
 * for the expanded look. Clicks take the opposite path: they call the shared state, and the items
 * move when a later layout() reads the result.
 */
#include "lockscreen/LockScreenPlayerView.h"

#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "lockscreen/LockScreenBackdrop.h"
#include "lockscreen/LockScreenState.h"
#include "lyrics/LyricsController.h"
#include "player/LyricsViews.h"
#include "nowplaying/NowPlayingController.h"
#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"
#include "ui/TransitionHost.h"

#include <QGraphicsSceneMouseEvent>
#include <QPointer>

namespace velmora {

// Lyrics count only when expanded and loaded; until they load, the artwork stays large even if
// lyrics were asked for. On a 1440 x 900 canvas the expanded look has the artwork at 540, 243, 360
// x 360 and the card at 530, 621, 380 x 166. With lyrics, the column takes 400, 243, 640 x 360
// instead.
LockScreenArrangement lockScreenArrangement(const LockScreenLayout& layout, bool isExpanded,
                                            bool showsLyrics, bool lyricsLoaded) {
    LockScreenArrangement a;
    a.expanded = isExpanded;
    a.lyricsShown = isExpanded && showsLyrics && lyricsLoaded;
    a.artworkLarge = isExpanded && !a.lyricsShown;
    a.card = isExpanded ? layout.expandedCard() : layout.card();
    // The small artwork is placed relative to the card chosen above, so the same expression serves
    // the compact look and the expanded one with lyrics.
    a.artwork = a.artworkLarge ? layout.artwork()
                               : QRectF(a.card.left() + LockScreenCard::margin,
                                        a.card.top() + LockScreenCard::margin,
                                        LockScreenCard::artworkSlot, LockScreenCard::artworkSlot);
    if (a.lyricsShown) a.lyrics = layout.lyrics();
    return a;
}

// --- LockScreenArtwork

LockScreenArtwork::LockScreenArtwork(std::function<SharedImage()> image, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_artwork(new ArtworkView(std::move(image), cornerRadius(0), this)) {
    setAcceptedMouseButtons(Qt::LeftButton);
    // Must be installed before the first setFrame(), which casts the item's effect to LayerEffect
    // and uses it unchecked.
    m_artwork->setGraphicsEffect(new LayerEffect);
    setFrame(QRectF(0, 0, 50, 50), 0);
    // A press from a screen reader runs the same onTap as a click.
    AccessibleItem::declare(this, QAccessible::Button)
        .name([this] { return accessibilityLabel(); })
        .onPress([this] {
            if (onTap) onTap();
        })
        .ignoresChildren();
}

// Kept apart from setFrame() so that the spoken label changes once, when the look changes, and not
// with the frames of the animation.
void LockScreenArtwork::setLarge(bool isLarge) {
    if (isLarge == m_isLarge) return;
    m_isLarge = isLarge;
    AccessibleItem::of(this)->announceChanges();
}

QString LockScreenArtwork::accessibilityLabel(bool isLarge) {
    return isLarge ? QObject::tr("Make the player small") : QObject::tr("Show the artwork large");
}

// `largeness` is clamped because a spring may overshoot its target; the frame itself is used as
// given. At 0.5 the corner radius is 16.5 and the shadow has opacity 0.275, radius 18 and an
// offset of 9.5.
void LockScreenArtwork::setFrame(const QRectF& frame, double largeness) {
    const double t = std::clamp(largeness, 0.0, 1.0);
    setPos(frame.topLeft());
    m_size.set(frame.size());
    m_artwork->setSize(frame.size());
    m_artwork->setCornerRadius(cornerRadius(t));
    // Black at 0.2, radius 6, 3 points down when small; 0.35, 30 and 16 when large.
    auto mix = [t](double small, double large) { return small + (large - small) * t; };
    static_cast<LayerEffect*>(m_artwork->graphicsEffect())
        ->setShadow(Shadow{QColor::fromRgbF(0, 0, 0, float(mix(0.2, 0.35))), mix(6, 30),
                           QPointF(0, mix(3, 16))});
}

QRectF LockScreenArtwork::layout() {
    return QRectF(QPointF(), m_size.get());
}

// Accepting the press makes this item the mouse grabber; without that Qt would not deliver the
// release that triggers the tap.
void LockScreenArtwork::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    event->accept();
}

// Letting go outside the artwork cancels the click.
void LockScreenArtwork::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (boundingRect().contains(event->pos()) && onTap) onTap();
}

// --- the player: lyrics column, card and artwork, placed by the root view

class LockScreenPlayerView::Player final : public QGraphicsObject {
public:
    // Siblings stack in the order they are created: lyrics column, card, artwork. The artwork
    // therefore lies over the card's slot and gets the clicks there.
    Player(LockScreenPlayerView& root, QGraphicsItem* parent)
        : QGraphicsObject(parent)
        , m_root(root) {
        setFlag(ItemHasNoContents);
        const Services& s = root.m_services;
        m_lyricsHost = new TransitionHost(this);
        // The card gets functions, not values, so it reads the current track and settings whenever
        // it asks. The last two read observables that apply() sets.
        LockScreenCard::Inputs inputs{[&np = s.nowPlaying] { return np.info(); },
                                      [&settings = s.settings] { return settings.glassClarity(); },
                                      [this] { return m_reservesSlot.get(); },
                                      [this] { return m_root.lyricsButton(m_lyricsActive.get()); }};
        m_card = new LockScreenCard(std::move(inputs), s.nowPlaying, s.visualizer, s.accessibility,
                                    s.time, this);
        m_artwork = new LockScreenArtwork([&np = s.nowPlaying] { return np.artwork(); }, this);
        m_artwork->onTap = [this] {
            LockScreenState& state = m_root.m_services.state;
            // Chosen by the look shown when the view was last laid out.
            if (m_artworkLarge)
                state.collapse();
            else
                state.expand(false);
        };
        // Position and width are enough, as both card frames have the same height of 166.
        m_cardFrame.onPresent = [this] {
            const QRectF frame = m_cardFrame.value();
            m_card->setPos(frame.topLeft());
            m_card->setWidth(frame.width());
        };
        m_artworkFrame.onPresent = [this] { placeArtwork(); };
    }

    // The canvas: its entrance scales about the canvas's middle.
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // Called from the root's layout() while there is a track. The fields that placeArtwork() and
    // the tap handler read are updated before the frames start to move.
    void apply(const LockScreenArrangement& a, const LockScreenLayout& layout,
               std::optional<Animation> animation) {
        if (m_bounds.size() != layout.size) {
            // Qt needs this call before the value returned by boundingRect() changes, or the scene
            // keeps stale bounds.
            prepareGeometryChange();
            m_bounds = QRectF(QPointF(), layout.size);
        }
        m_largeSide = layout.artwork().width();
        m_artworkLarge = a.artworkLarge;
        m_artwork->setLarge(a.artworkLarge);
        // The card keeps its slot free exactly while the small artwork sits in it.
        m_reservesSlot.set(!a.artworkLarge);
        m_lyricsActive.set(a.lyricsShown);
        // The first frames are taken at once: the player enters with its own transition.
        const std::optional<Animation> move = m_placed ? animation : std::nullopt;
        m_placed = true;
        m_cardFrame.set(a.card, move);
        m_artworkFrame.set(a.artwork, move);
        // A value already at its target is placed here directly. For the artwork this matters even
        // with an unchanged frame, since its largeness also depends on m_largeSide.
        if (m_cardFrame.value() == a.card) m_cardFrame.onPresent();
        if (m_artworkFrame.value() == a.artwork) placeArtwork();

        const Services& s = m_root.m_services;
        QGraphicsItem* column = m_lyricsHost->show(
            a.lyrics ? std::optional(QStringLiteral("lyrics")) : std::nullopt,
            [&s, this]() -> QGraphicsItem* {
                return new LyricsPanelView([&l = s.lyrics] { return l.state(); },
                                           [&np = s.nowPlaying] { return np.info(); },
                                           [&np = s.nowPlaying](double to) { np.seek(to); }, 24,
                                           Qt::AlignHCenter, s.accessibility, s.time, m_lyricsHost);
            },
            Transition::opacity(), animation);
        if (a.lyrics && column) {
            // The cast holds because the builder above is the only source of items for this host.
            auto* panel = static_cast<LyricsPanelView*>(column);
            // The column takes its frame at once and enters by opacity alone.
            panel->setSize(a.lyrics->size());
            panel->setPos(a.lyrics->topLeft());
        }
    }

    LockScreenCard* card() const { return m_card; }
    LockScreenArtwork* artwork() const { return m_artwork; }
    QGraphicsItem* lyricsColumn() const { return m_lyricsHost->current(); }

private:
    // Derives the look from the width presented now, so radius and shadow keep pace with the
    // moving frame: a width midway between slot and large side gives 0.5.
    void placeArtwork() {
        const QRectF frame = m_artworkFrame.value();
        // On an empty or tiny canvas the large side may not exceed the slot; the artwork then
        // counts as small and nothing is divided by zero.
        const double span = m_largeSide - LockScreenCard::artworkSlot;
        const double largeness =
            span > 0 ? (frame.width() - LockScreenCard::artworkSlot) / span : 0;
        m_artwork->setFrame(frame, largeness);
    }

    LockScreenPlayerView& m_root;
    TransitionHost* m_lyricsHost;
    LockScreenCard* m_card;
    LockScreenArtwork* m_artwork;
    AnimatedValue<QRectF> m_cardFrame;
    AnimatedValue<QRectF> m_artworkFrame;
    Observable<bool> m_reservesSlot{true};
    Observable<bool> m_lyricsActive{false};
    QRectF m_bounds;
    // False until the first apply(), which places the card and artwork without a move.
    bool m_placed = false;
    double m_largeSide = 0;
    bool m_artworkLarge = false;
};

// --- LockScreenPlayerView

LockScreenPlayerView::LockScreenPlayerView(Services services, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_services(services)
    , m_backdropHost(new TransitionHost(this))
    , m_patchHost(new TransitionHost(this))
    , m_playerHost(new TransitionHost(this)) {
    // The hosts are created back to front: backdrop, wallpaper patch, player.
    setFlag(ItemHasNoContents);
}

LockScreenPlayerView::~LockScreenPlayerView() = default;

bool LockScreenPlayerView::lyricsLoaded() const {
    return std::holds_alternative<LyricsController::Loaded>(m_services.lyrics.state());
}

// Both lyrics settings must be on, or the card gets no button. The button is offered before the
// lyrics have loaded, with that fact passed along. In the small look it calls expand(true), where
// a click on the artwork passes false.
std::optional<LockScreenCard::LyricsButton>
LockScreenPlayerView::lyricsButton(bool isActive) const {
    const AppSettings& settings = m_services.settings;
    if (!settings.lyricsEnabled() || !settings.lockScreenLyrics()) return std::nullopt;
    LockScreenState& state = m_services.state;
    return LockScreenCard::LyricsButton{isActive, lyricsLoaded(), [&state] {
                                            if (state.isExpanded())
                                                state.toggleLyrics();
                                            else
                                                state.expand(true);
                                        }};
}

LockScreenBackdrop* LockScreenPlayerView::backdrop() const {
    return static_cast<LockScreenBackdrop*>(m_backdropHost->current());
}

QGraphicsItem* LockScreenPlayerView::wallpaperPatch() const {
    return m_patchHost->current();
}

// Null while the host holds no player; artwork() and lyricsColumn() work the same way.
LockScreenCard* LockScreenPlayerView::card() const {
    auto* player = static_cast<Player*>(m_playerHost->current());
    return player ? player->card() : nullptr;
}

LockScreenArtwork* LockScreenPlayerView::artwork() const {
    auto* player = static_cast<Player*>(m_playerHost->current());
    return player ? player->artwork() : nullptr;
}

QGraphicsItem* LockScreenPlayerView::lyricsColumn() const {
    auto* player = static_cast<Player*>(m_playerHost->current());
    return player ? player->lyricsColumn() : nullptr;
}

QRectF LockScreenPlayerView::layout() {
    LockScreenState& state = m_services.state;
    NowPlayingController& nowPlaying = m_services.nowPlaying;
    const QSizeF size = state.canvasSize();
    const LockScreenLayout layout(size);
    const bool hasTrack = nowPlaying.info().has_value();
    const bool expanded = state.isExpanded();
    const bool hasWallpaper = state.wallpaper() != nullptr;
    m_arrangement = lockScreenArrangement(layout, expanded, state.showsLyrics(), lyricsLoaded());

    // A track coming or going moves with its own spring; everything else follows the
    // state's change.
    const bool trackChanged = m_noTrack && *m_noTrack == hasTrack;
    // m_noTrack holds the negated value of the last layout, so being equal to hasTrack means a
    // change: after a track it is false, and hasTrack turning false matches it. On the first
    // layout it is empty and nothing counts as changed.
    const std::optional<Animation> animation =
        trackChanged ? std::optional(Animation::spring(0.45, 1.0)) : state.transaction();
    if (trackChanged && !hasTrack) {
        // The track went away: back to the small look (not from inside a layout).
        postToMain([guard = QPointer<LockScreenPlayerView>(this)] {
            // The view may be destroyed before the posted call runs, for example when an unlock
            // drops the panels; the guard is null then.
            if (guard) guard->m_services.state.collapse();
        });
    }
    // Stored after the comparison above, ready for the next layout.
    m_noTrack = !hasTrack;

    const Services& s = m_services;
    m_backdropHost->show(
        expanded ? std::optional(QStringLiteral("backdrop")) : std::nullopt,
        [&s, this]() -> QGraphicsItem* {
            // The backdrop also gets functions, so it can follow a new artwork, accent colour or
            // canvas size without being rebuilt.
            auto* backdrop =
                new LockScreenBackdrop({[&state = s.state] { return state.canvasSize(); },
                                        [&np = s.nowPlaying] { return np.artwork(); },
                                        [&np = s.nowPlaying] { return np.accentColor(); },
                                        [&state = s.state] { return state.drawsClock(); }},
                                       m_backdropHost);
            backdrop->onTap = [&state = s.state] { state.collapse(); };
            return backdrop;
        },
        Transition::opacity(), animation);

    // The patch needs the small look, a track and a wallpaper. When the controller rejected the
    // image for its size, the state holds none and the card stands without a patch.
    m_patchHost->show(
        !expanded && hasTrack && hasWallpaper ? std::optional(QStringLiteral("patch"))
                                              : std::nullopt,
        [&s, this]() -> QGraphicsItem* {
            // Uses the same card() frame as the small arrangement, so patch and card coincide.
            return new WallpaperPatch(
                [&state = s.state] { return state.wallpaper(); },
                [&state = s.state] { return LockScreenLayout(state.canvasSize()).card(); },
                [&state = s.state] { return state.canvasSize(); }, m_patchHost);
        },
        Transition::opacity(), animation);

    auto* player = static_cast<Player*>(m_playerHost->show(
        hasTrack ? std::optional(QStringLiteral("player")) : std::nullopt,
        [this]() -> QGraphicsItem* { return new Player(*this, m_playerHost); },
        Transition::scale(0.96).combined(Transition::opacity()), animation));
    // Skipped once the track is gone, so a player on its way out is not rearranged.
    if (hasTrack && player) player->apply(m_arrangement, layout, animation);
    // The bounds are the whole canvas whatever is shown, which keeps child coordinates equal to
    // canvas points.
    return QRectF(QPointF(), size);
}

} // namespace velmora
