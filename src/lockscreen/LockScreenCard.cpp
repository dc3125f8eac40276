/*
 * Builds and lays out the card of the lock-screen player and connects its controls to the
 * NowPlayingController. The constructor creates the child views with callbacks that read the
 * current record when asked, so the card pushes no playback state into them. layout places the
 * children and prepares the elided texts, and draw paints the glass and those texts. Both the card
 * and its children obtain the record through currentInfo, which falls back to the last one known.
 */
#include "lockscreen/LockScreenCard.h"

#include "notchkit/GlassSurface.h"
#include "nowplaying/NowPlayingController.h"
#include "platform/Accessibility.h"
#include "player/AudioBarsView.h"
#include "player/ExpandedPlayerView.h"
#include "player/ProgressScrubber.h"
#include "ui/AccessibleItem.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

// The apps the scripted source drives: they can shuffle even when they do not say so.
bool drivenByScript(const QString& bundle) {
    return bundle == QLatin1String("com.spotify.client") ||
           bundle == QLatin1String("com.apple.Music");
}

constexpr double transportSpacing = 14;

} // namespace

const TextStyle LockScreenCard::titleStyle{15, QFont::DemiBold};
const TextStyle LockScreenCard::subtitleStyle{13, QFont::Normal};

// A reported state is shown for any app, at full opacity when on and at half when off. An
// unreported state gives "Off" for the two scripted apps and none for the others, which hides the
// button.
std::optional<LockScreenCard::ShuffleLook> LockScreenCard::shuffleLook(const NowPlayingInfo& info) {
    if (!info.isShuffled && !drivenByScript(info.sourceBundleID)) return std::nullopt;
    const bool on = info.isShuffled.value_or(false);
    return ShuffleLook{on ? 1.0 : 0.5, on ? QStringLiteral("On") : QStringLiteral("Off")};
}

// The active state picks the symbol and the label, while the enabled state picks the opacity and
// whether clicks are taken. The two are independent, so a shown lyrics column with a disabled
// button gives the filled symbol at 0.3.
LockScreenCard::LyricsLook LockScreenCard::lyricsLook(const LyricsButton& button) {
    return {button.isActive ? QStringLiteral("quote.bubble.fill") : QStringLiteral("quote.bubble"),
            button.isEnabled ? 1.0 : 0.3, button.isEnabled,
            button.isActive ? QObject::tr("Hide lyrics") : QObject::tr("Show lyrics")};
}

// The button and scrubber callbacks hold the controller by reference, so it must outlive the card.
// The child views get the card as their parent item, and Qt deletes them with it.
LockScreenCard::LockScreenCard(Inputs inputs, NowPlayingController& nowPlaying,
                               AudioVisualizer& visualizer, const Accessibility* accessibility,
                               PlayerTime time, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_inputs(std::move(inputs))
    , m_nowPlaying(nowPlaying)
    , m_accessibility(accessibility) {
    setAcceptedMouseButtons(Qt::LeftButton);
    m_bars = new AudioBarsView([this] { return currentInfo().isPlaying; },
                               [] { return QColor(Qt::white); }, visualizer, accessibility, this);
    m_scrubber =
        new ProgressScrubber([this] { return currentInfo(); }, [] { return QColor(Qt::white); },
                             [&nowPlaying](double to) { nowPlaying.seek(to); }, time, this);
    m_shuffle = new ControlButton([] { return QStringLiteral("shuffle"); }, 15,
                                  [&nowPlaying] { nowPlaying.toggleShuffle(); }, this);
    m_previous = new ControlButton(
        [] { return QStringLiteral("backward.fill"); }, 18,
        [&nowPlaying] { nowPlaying.send(NowPlayingCommand::previousTrack); }, this);
    m_play = new ControlButton(
        [this] {
            // The symbol follows the playback record and not the click, so it changes only when
            // the record does.
            return currentInfo().isPlaying ? QStringLiteral("pause.fill")
                                           : QStringLiteral("play.fill");
        },
        24, [&nowPlaying] { nowPlaying.togglePlayPause(); }, this);
    m_next =
        new ControlButton([] { return QStringLiteral("forward.fill"); }, 18,
                          [&nowPlaying] { nowPlaying.send(NowPlayingCommand::nextTrack); }, this);
    m_lyrics = new ControlButton(
        [this] {
            const auto button = m_inputs.lyricsButton();
            // The fallback symbol keeps the button's content defined while it is a hidden
            // placeholder.
            return button ? lyricsLook(*button).symbol : QStringLiteral("quote.bubble");
        },
        15,
        [this] {
            // Read at the click: a disabled button takes no clicks, but be sure.
            const auto button = m_inputs.lyricsButton();
            if (button && button->isEnabled && button->action) button->action();
        },
        this);
    AccessibleItem::declare(m_shuffle, QAccessible::Button)
        .name(tr("Shuffle"))
        .value([this] {
            const auto look = shuffleLook(currentInfo());
            return look ? look->value : QString();
        });
    AccessibleItem::declare(m_lyrics, QAccessible::Button)
        .name([this] {
            const auto button = m_inputs.lyricsButton();
            return button ? lyricsLook(*button).label : QString();
        })
        .disabled([this] {
            const auto button = m_inputs.lyricsButton();
            return !button || !button->isEnabled;
        });
    // The two lines of the title row read as one text.
    m_titleArea = new AccessibleArea(this);
    // Siblings created later are stacked on top, so without this the title area would lie over the
    // bars and the controls made before it.
    m_titleArea->stackBefore(m_bars);
    AccessibleItem::declare(m_titleArea, QAccessible::StaticText)
        .name([this] { return currentInfo().title; })
        .value([this] { return playerSubtitle(currentInfo()); });
}

// Also stores each record it finds, which is why m_lastInfo is mutable. When the input turns
// empty, the title, the bars and the scrubber keep showing the same last record; before any record
// has arrived the result is a default one.
NowPlayingInfo LockScreenCard::currentInfo() const {
    if (const auto info = m_inputs.info()) m_lastInfo = *info;
    return m_lastInfo;
}

QRectF LockScreenCard::layout() {
    const NowPlayingInfo info = currentInfo();
    const double width = m_width.get();
    const bool slot = m_inputs.reservesArtworkSlot();

    // Title row: [slot] text, a spacer of at least 8, the bars; 12 between items.
    const double rowTop = margin;
    const QSizeF bars(5.0 * AudioBarsView::barCount - 2, AudioBarsView::height);
    const double barsLeft = width - margin - bars.width();
    m_bars->setPos(barsLeft, rowTop + (rowHeight - bars.height()) / 2);
    m_textLeft = margin + (slot ? artworkSlot + 12 : 0);
    // Subtracts the 8-point spacer with its 12-point gap on each side, so the text ends at least
    // 32 points before the bars. At width 300 with the artwork slot the text starts at 16 + 50 +
    // 12 = 78 and has 174 points less the width of the bars; a card too narrow gives zero instead
    // of a negative width.
    m_textWidth = std::max(0.0, barsLeft - 12 - 8 - 12 - m_textLeft);
    m_title = elided(titleStyle, info.title, m_textWidth);
    m_subtitle = elided(subtitleStyle, playerSubtitle(info), m_textWidth);
    m_titleArea->setRect(QRectF(m_textLeft, rowTop, m_textWidth, rowHeight));

    // The time bar below, then the controls.
    const double scrubberTop = rowTop + rowHeight + 10;
    m_scrubber->setWidth(width - 2 * margin);
    m_scrubber->setPos(margin, scrubberTop);
    // The scrubber starts at 16 + 50 + 10 = 76, so the controls start at 86 plus the scrubber's
    // height. That height is read from the child and not fixed here.
    const double controlsTop = scrubberTop + m_scrubber->height() + 10;
    // The play button, the largest at 24, sets the height of the row; place centres the smaller
    // buttons on the same line.
    const double controlsHeight = ControlButton::frameFor(24).height();
    auto place = [&](ControlButton* button, double left) {
        button->setPos(left, controlsTop + (controlsHeight - button->frameSize().height()) / 2);
    };

    const auto shuffle = shuffleLook(info);
    // A hidden button is still placed, and the positions of the others do not depend on it, so
    // nothing shifts when shuffle appears or goes.
    m_shuffle->setVisible(shuffle.has_value());
    m_shuffle->setOpacity(shuffle ? shuffle->opacity : 0);
    m_shuffleValue = shuffle ? shuffle->value : QString();
    place(m_shuffle, margin);

    // The three transport buttons are centred on the card as one block with two gaps of 14,
    // whatever stands at either end of the row.
    const double transport = m_previous->frameSize().width() + m_play->frameSize().width() +
                             m_next->frameSize().width() + 2 * transportSpacing;
    double left = width / 2 - transport / 2;
    for (ControlButton* button : {m_previous, m_play, m_next}) {
        place(button, left);
        left += button->frameSize().width() + transportSpacing;
    }

    const auto button = m_inputs.lyricsButton();
    m_lyrics->setVisible(button.has_value());
    const LyricsLook look = button ? lyricsLook(*button) : LyricsLook{};
    m_lyrics->setOpacity(button ? look.opacity : 0);
    // A button that accepts no mouse buttons lets the press fall through to the card, which
    // accepts it, so a click on disabled lyrics does not count as a tap on the backdrop.
    m_lyrics->setAcceptedMouseButtons(button && look.takesClicks ? Qt::LeftButton : Qt::NoButton);
    m_lyricsLabel = button ? look.label : QString();
    place(m_lyrics, width - margin - m_lyrics->frameSize().width());
    return QRectF(0, 0, width, height);
}

// Qt also uses this outline for hit testing, so a click in the cut-off corners misses the card and
// goes to what lies behind it. draw uses the same outline for the glass, which keeps the visible
// and the clickable edge together.
QPainterPath LockScreenCard::shape() const {
    QPainterPath path;
    path.addRoundedRect(boundingRect(), cornerRadius, cornerRadius);
    return path;
}

void LockScreenCard::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // The card takes the click so that it does not reach the backdrop behind it.
    event->accept();
}

void LockScreenCard::draw(QPainter& painter) {
    const QRectF rect = boundingRect();
    GlassSurface::Params params;
    params.clarity = m_inputs.clarity();
    params.style = GlassSurface::Style::clear;
    params.clearGlassCornerRadius = cornerRadius;
    params.showsClearGlass = true;
    // Without an Accessibility object the glass is painted as if reduced transparency were off.
    params.reduceTransparency = m_accessibility && m_accessibility->reduceTransparency();
    GlassSurface::paint(painter, shape(), rect, params);

    // The two lines, centred as one block in the title row.
    const double titleHeight = lineHeight(titleStyle);
    // With line heights of 18 and 16 the block is 36 high, so the title starts at 16 + (50 - 36) /
    // 2 = 23 and the second line at 43.
    const double block = titleHeight + 2 + lineHeight(subtitleStyle);
    const double top = margin + (rowHeight - block) / 2;
    drawLine(painter, titleStyle, Qt::white, m_title, m_textLeft, top, m_textWidth);
    drawLine(painter, subtitleStyle, QColor::fromRgbF(1, 1, 1, 0.7), m_subtitle, m_textLeft,
             top + titleHeight + 2, m_textWidth);
}

} // namespace velmora
