/*
 * Shows one short-lived activity as up to three pieces: leading, detail and trailing. build()
 * creates the pieces for the activity's case once, refresh() writes the current values into them,
 * and appear() starts the entrance when the view is in a scene. setActivity() takes new values of
 * the same case and refuses another case, which needs a new view. layout() then places the pieces
 * either around and below the notch or in one centred row. The flag m_hasAppeared is shared by
 * these steps and decides whether value changes animate.
 */
#include "notchui/TransientActivityView.h"

#include "agents/AgentDoneLine.h"
#include "calendar/MeetingViews.h"
#include "notch/NotchViewModel.h"
#include "notchui/ActivityContent.h"
#include "notchui/ActivitySlots.h"
#include "notchui/ActivitySymbols.h"
#include "notchui/FocusStyle.h"
#include "notchui/LevelBar.h"
#include "notchui/SwitchColumn.h"
#include "ui/SystemColors.h"
#include "ui/TransitionHost.h"

#include <QCoreApplication>
#include <QGraphicsScene>

namespace velmora {

namespace {

// The translations are looked up under the context "ActivityViews", so strings used here must be
// listed under that name.
QString closedText(const char* text) {
    return QCoreApplication::translate("ActivityViews", text);
}

TextItem::Look detailLook() {
    TextItem::Look look;
    look.style = {12, QFont::Medium};
    look.color = QColor::fromRgbF(1, 1, 1, 0.85f);
    return look;
}

// The look does the upper-casing, so callers pass ordinary translated words such as "On".
TextItem::Look statusLook(QColor color) {
    TextItem::Look look;
    look.style = {11, QFont::Bold};
    look.color = color;
    look.upperCase = true;
    look.tracking = 0.6;
    look.crossFades = true;
    return look;
}

TextItem::Look numberLook(QColor color) {
    TextItem::Look look;
    look.style = {13, QFont::DemiBold, true};
    look.color = color;
    return look;
}

QColor closedWhite(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// The media line: a new title or artist rises in, blurred, over the old one.
class MediaLine final : public ActivityPiece {
public:
    MediaLine(const ActivityEnvironment& env, QGraphicsItem* parent)
        : ActivityPiece(parent)
        , m_env(env)
        , m_host(new TransitionHost(this, env.animations)) {}

    // The first line is shown without an animation, since there is no old line to replace. Later
    // ones rise in from 8 points below while the old line leaves 8 points upward; with reduced
    // motion the two just fade.
    void set(const QString& title, const QString& artist) {
        const QString identity = title + artist;
        const bool first = !m_host->currentIdentity();
        const QString line = mediaLine(title, artist);
        const bool reduce = m_env.reduceMotion();
        const Transition transition =
            reduce ? Transition::opacity()
                   : Transition::asymmetric(
                         Transition::blurReplace().combined(Transition::offset({0, 8})),
                         Transition::blurReplace().combined(Transition::offset({0, -8})));
        std::optional<Animation> animation;
        if (!first) animation = Animation::spring(0.4, 1);
        m_host->show(
            identity, [&] { return new TextItem(m_env, line, detailLook()); }, transition,
            animation);
        // The new text item has no box width yet; the next layout pass gives it one.
        invalidateLayout();
    }
    // The cast holds because set() is the one place that fills the host, and it makes TextItems.
    TextItem* text() const { return static_cast<TextItem*>(m_host->current()); }
    QSizeF idealSize() const override { return text() ? text()->idealSize() : QSizeF(); }

protected:
    QRectF layout() override {
        const QRectF box = ActivityPiece::layout();
        if (TextItem* line = text()) {
            line->setBoxWidth(box.width());
            line->setPos(0, 0);
        }
        return box;
    }
    // The text is a child item and paints itself.
    void draw(QPainter&) override {}

private:
    const ActivityEnvironment& m_env;
    TransitionHost* m_host;
};

} // namespace

// The pieces build() made for the current case; the others stay null. refresh() uses the pointers
// of its case without testing them, so a piece it touches there must be created in the matching
// branch of build(). The items belong to their parent item, and the ones that are replaced are
// deleted by hand in rebuildSlot.
struct TransientActivityView::Parts {
    SymbolItem* symbol = nullptr; // the leading symbol
    SwitchColumn* column = nullptr;
    TheaterMasks* masks = nullptr;
    AgentSymbol* agent = nullptr;
    LevelRow* level = nullptr;
    MediaLine* media = nullptr;
    TextItem* detailText = nullptr;
    TextItem* trailingText = nullptr;
    SymbolItem* trailingSymbol = nullptr;
    SilentWords* words = nullptr;
    RowPiece* detailRow = nullptr;
    RowPiece* trailingRow = nullptr;
    // Views from elsewhere, made again when their values change.
    QGraphicsObject* slot = nullptr;
    // Set for agents and meetings, whose detail is replaced and not just updated. refresh() calls
    // it after the activity has been stored.
    std::function<void()> rebuildSlot;
};

// The order matters: refresh() needs the pieces from build(), and a meeting's leading glyph is
// first made inside refresh(), so the emergences can be set up only after both. The leading piece
// is anchored at its right edge and the trailing one at its left, both facing the middle of the
// view. The detail is anchored at its top edge below a notch, or at its centre in the centred row.
TransientActivityView::TransientActivityView(TransientActivity activity, double notchHeight,
                                             bool isCentered, Actions actions,
                                             const ActivityEnvironment& env, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_env(env)
    , m_activity(std::move(activity))
    , m_notchHeight(notchHeight)
    , m_isCentered(isCentered)
    , m_actions(std::move(actions))
    , m_parts(std::make_unique<Parts>()) {
    build();
    refresh();
    const std::pair<QGraphicsObject*, QPointF> anchors[] = {
        {m_leading, {1, 0.5}},
        {m_detail, isCentered ? QPointF(0.5, 0.5) : QPointF(0.5, 0)},
        {m_trailing, {0, 0.5}},
    };
    for (const auto& [piece, anchor] : anchors)
        if (piece) m_emergences.push_back(std::make_unique<Emergence>(piece, anchor, env));
    // With a parent already in a scene, this item joins that scene inside the base constructor,
    // where the itemChange() override cannot be reached yet. The entrance is therefore started
    // here.
    if (scene()) appear();
}

// The actions hold the model by reference, so the model must outlive the view. A screen without a
// physical notch gets the centred row.
TransientActivityView* TransientActivityView::forModel(NotchViewModel& model,
                                                       TransientActivity activity,
                                                       const ActivityEnvironment& env,
                                                       QGraphicsItem* parent) {
    const NotchGeometry& geometry = model.geometry();
    Actions actions{[&model](const Meeting& meeting) { return model.join(meeting); },
                    [&model] { model.silenceTimerAlarm(); }};
    return new TransientActivityView(std::move(activity), geometry.notchSize.height,
                                     !geometry.hasPhysicalNotch, std::move(actions), env, parent);
}

TransientActivityView::~TransientActivityView() = default;

// Runs once. Most values are left empty or zero here because refresh() follows directly. The last
// part picks which of the created pieces serve as m_leading, m_detail and m_trailing, the three
// that layout() places.
void TransientActivityView::build() {
    Parts& p = *m_parts;
    const auto& a = m_activity;
    using T = TransientActivity;
    const bool side = showsSidePieces(a);
    const bool detail = showsDetail(a);

    if (a.is<T::Volume>() || a.is<T::Brightness>()) {
        const bool volume = a.is<T::Volume>();
        p.level =
            new LevelRow(m_env, volume ? LevelRow::Glyph::volume : LevelRow::Glyph::brightness, 0,
                         false, 0, false, false, this);
        // Assigned here because an activity without side pieces returns before the general choice
        // of the detail piece further down.
        m_detail = p.level;
    } else if (const auto* media = a.as<T::Media>()) {
        p.symbol = new SymbolItem(m_env, mediaSymbol(media->action), Qt::white, 13, this);
        p.media = new MediaLine(m_env, this);
        p.trailingSymbol =
            new SymbolItem(m_env, QStringLiteral("music.note"), closedWhite(0.6), 13, this);
    } else if (const auto* focus = a.as<T::Focus>()) {
        const auto items = SwitchColumn::focusItems(focus->mode);
        const int i = items.index(focus->mode);
        // The column starts on the opposite state so that it rolls into the new one. With i = 3,
        // turning the mode on rolls from row 0 to row 3, and turning it off rolls from row 3 to
        // row 0.
        p.column = new SwitchColumn(m_env, items.items, focus->isOn ? i : 0, focus->isOn ? 0 : i,
                                    {22, 13, 22, false}, this);
        TextItem::Look name = detailLook();
        p.detailText = new TextItem(m_env, {}, name, this);
        p.trailingText = new TextItem(m_env, {}, statusLook(Qt::white), this);
    } else if (const auto* silent = a.as<T::Silent>()) {
        // Row 0 is the struck bell and row 1 the plain one, so turning silent mode on rolls from 1
        // to 0. refresh() relies on the same order.
        p.column =
            new SwitchColumn(m_env,
                             {{QStringLiteral("bell.slash.fill"), SilentColor::red()},
                              {QStringLiteral("bell.fill"), Qt::white}},
                             silent->isOn ? 0 : 1, silent->isOn ? 1 : 0, {22, 14, 22, false}, this);
        p.words = new SilentWords(m_env, silent->isOn, this);
    } else if (const auto* power = a.as<T::Power>()) {
        const PowerLook look = powerLook(power->percent, power->state);
        p.symbol = new SymbolItem(m_env, look.symbol, look.color, 13, this);
        p.trailingText = new TextItem(m_env, {}, numberLook(look.color), this);
    } else if (const auto* device = a.as<T::DeviceConnected>()) {
        p.symbol = new SymbolItem(m_env, device->systemImage, Qt::white, 13, this);
        p.detailText = new TextItem(m_env, {}, detailLook(), this);
        // The battery text and the check mark share one row, and refresh() makes just one of them
        // visible.
        p.trailingRow = new RowPiece(0, this);
        p.trailingText = new TextItem(m_env, {}, numberLook(Qt::white), p.trailingRow);
        p.trailingSymbol = new SymbolItem(m_env, QStringLiteral("checkmark.circle.fill"),
                                          SystemColors::green(), 13, p.trailingRow);
    } else if (a.is<T::Theater>()) {
        p.masks = new TheaterMasks(m_env, a.as<T::Theater>()->isOn, false, this);
        p.trailingText = new TextItem(m_env, {}, statusLook(Qt::white), this);
    } else if (const auto* agent = a.as<AgentActivity>()) {
        p.agent = new AgentSymbol(m_env, *agent, false, this);
        p.detailRow = new RowPiece(0, this);
        p.detailText = new TextItem(m_env, {}, detailLook(), p.detailRow);
        p.rebuildSlot = [this] {
            // The parts and the activity are read again on each call: the lambda outlives the
            // locals of build(), and setActivity() may have replaced the values since.
            Parts& p = *m_parts;
            const auto& agent = *m_activity.as<AgentActivity>();
            const bool done = std::holds_alternative<AgentActivity::Done>(agent.state);
            const QString text = done ? agentDoneText(agent) : QString();
            // The line that stays plays its reveal when the view appears; one made then
            // would stand shown at once.
            if (auto* line = dynamic_cast<AgentDoneLine*>(p.slot);
                line && done && line->agent() == agent.agent && line->text() == text) {
                line->setAnimates(m_hasAppeared);
                return;
            }
            // Reached when the state or the text of the done line has changed, or when there is no
            // done line to keep. On the first call the slot is null, and deleting null does
            // nothing.
            delete p.slot;
            p.slot = nullptr;
            // The plain detail text and the done line take turns in the row, so one is hidden
            // while the other exists.
            p.detailText->setVisible(!done);
            if (done)
                p.slot = ActivitySlots::agentDoneLine(agent.agent, text, m_hasAppeared, m_env,
                                                      p.detailRow);
            p.detailRow->relayout();
        };
        p.trailingText = new TextItem(m_env, {}, statusLook(Qt::white), this);
    } else if (a.is<Meeting>()) {
        // The glyph and the card come from the calendar's views.
        p.detailRow = new RowPiece(0, this);
        p.rebuildSlot = [this] {
            Parts& p = *m_parts;
            delete p.slot;
            delete p.symbol; // stands for nothing here; the glyph is the slot below
            p.symbol = nullptr;
            // A copy, because the join callback below keeps the meeting beyond this call.
            const Meeting meeting = *m_activity.as<Meeting>();
            QGraphicsObject* glyph = ActivitySlots::meetingGlyph(meeting, 13, this);
            delete m_leading;
            m_leading = glyph;
            // Without a join action the callback reports true and does nothing else; otherwise it
            // passes on the result of the action.
            p.slot = ActivitySlots::meetingCardDetail(
                meeting, m_isCentered,
                [this, meeting] { return !m_actions.join || m_actions.join(meeting); },
                p.detailRow);
            p.detailRow->relayout();
        };
        p.trailingText = new TextItem(m_env, {}, numberLook(closedWhite(0.85)), this);
    } else if (a.is<T::Notice>()) {
        p.symbol =
            new SymbolItem(m_env, a.as<T::Notice>()->systemImage, SystemColors::orange(), 13, this);
        p.detailText = new TextItem(m_env, {}, detailLook(), this);
        TextItem::Look title;
        title.style = {11, QFont::DemiBold};
        title.color = SystemColors::orange();
        p.trailingText = new TextItem(m_env, {}, title, this);
    } else if (a.is<T::TimerFinished>()) {
        // Nothing in this case changes while it is shown, so its texts are final here and
        // refresh() has no branch for it.
        p.symbol = new SymbolItem(m_env, QStringLiteral("timer"), SystemColors::orange(), 13, this);
        p.detailRow = new RowPiece(8, this);
        new TextItem(m_env, closedText("Timer finished"), detailLook(), p.detailRow);
        p.slot = ActivitySlots::timerDoneButton(
            [this] {
                if (m_actions.stopAlarm) m_actions.stopAlarm();
            },
            p.detailRow);
        p.trailingText =
            new TextItem(m_env, closedText("0:00"), numberLook(SystemColors::orange()), this);
    }

    // Activities without side pieces keep m_leading and m_trailing null, and both layouts leave
    // null pieces out.
    if (!side) return;
    // For a meeting all four candidates are null at this point. Its leading glyph arrives when
    // refresh() first calls rebuildSlot.
    if (!m_leading) {
        m_leading = p.symbol   ? static_cast<QGraphicsObject*>(p.symbol)
                    : p.column ? static_cast<QGraphicsObject*>(p.column)
                    : p.masks  ? static_cast<QGraphicsObject*>(p.masks)
                               : static_cast<QGraphicsObject*>(p.agent);
    }
    // A row is preferred to the text because for agents the text is a child of that row, and
    // placing the text would leave the row itself unplaced. Without a detail m_detail stays null.
    if (detail && !m_detail) {
        m_detail = p.media       ? static_cast<QGraphicsObject*>(p.media)
                   : p.detailRow ? static_cast<QGraphicsObject*>(p.detailRow)
                                 : static_cast<QGraphicsObject*>(p.detailText);
    }
    // The order of the choice counts. A connected device has a row, a text and a symbol, and the
    // row holds the other two, so it has to win. Media has just the symbol and falls through to
    // the end.
    m_trailing = p.trailingRow    ? static_cast<QGraphicsObject*>(p.trailingRow)
                 : p.words        ? static_cast<QGraphicsObject*>(p.words)
                 : p.trailingText ? static_cast<QGraphicsObject*>(p.trailingText)
                                  : static_cast<QGraphicsObject*>(p.trailingSymbol);
}

// Returns false for an activity of another case, because the pieces made by build() do not fit it;
// the view is then left as it was. An equal activity returns true without a refresh, so nothing is
// rebuilt or replayed.
bool TransientActivityView::setActivity(const TransientActivity& activity) {
    if (!activity.isSameCase(m_activity)) return false;
    if (activity == m_activity) return true;
    m_activity = activity;
    refresh();
    return true;
}

// Called by the constructor, by setActivity() and by appear(). It must therefore bear being run
// again with unchanged values. Before the view has appeared, the pieces that take m_hasAppeared
// are set without animation.
void TransientActivityView::refresh() {
    Parts& p = *m_parts;
    const auto& a = m_activity;
    using T = TransientActivity;

    if (const auto* v = a.as<T::Volume>()) {
        // While muted, the third argument is 0 and the first keeps the real level: a level of 0.6
        // is passed as 0.6, true, 0, true.
        p.level->set(v->level, v->isMuted, v->isMuted ? 0 : v->level, v->isMuted, m_hasAppeared);
    } else if (const auto* b = a.as<T::Brightness>()) {
        p.level->set(b->level, false, b->level, false, m_hasAppeared);
    } else if (const auto* media = a.as<T::Media>()) {
        const QString symbol = mediaSymbol(media->action);
        // Tested first so that a refresh with the same symbol, such as a new title or the one from
        // appear(), does not bounce it again.
        if (symbol != p.symbol->symbol()) {
            p.symbol->setSymbol(symbol, Animation::spring(0.35, 0.8));
            p.symbol->bounce();
        }
        p.media->set(media->title, media->artist);
    } else if (const auto* focus = a.as<T::Focus>()) {
        const FocusStyle style(focus->mode);
        // The items are made again just for their lookup; the column keeps the rows it was built
        // with. Row 0 is the off state.
        const auto items = SwitchColumn::focusItems(focus->mode);
        p.column->setSelected(focus->isOn ? items.index(focus->mode) : 0);
        p.detailText->setText(style.name);
        p.detailText->setColor(closedWhite(focus->isOn ? 0.9 : 0.6));
        p.trailingText->setText(focus->isOn ? closedText("On") : closedText("Off"));
        p.trailingText->setColor(focus->isOn ? style.color : closedWhite(0.6));
    } else if (const auto* silent = a.as<T::Silent>()) {
        p.column->setSelected(silent->isOn ? 0 : 1);
        p.words->setOn(silent->isOn);
    } else if (const auto* power = a.as<T::Power>()) {
        const PowerLook look = powerLook(power->percent, power->state);
        p.symbol->setSymbol(look.symbol);
        p.symbol->setColor(look.color);
        p.trailingText->setText(percentText(power->percent));
        p.trailingText->setColor(look.color);
    } else if (const auto* device = a.as<T::DeviceConnected>()) {
        p.symbol->setSymbol(device->systemImage);
        p.detailText->setText(device->name);
        const auto battery = headphoneBatteryText(device->battery);
        // A known battery level shows as text, and an unknown one leaves the check mark in its
        // place. Since the visible child may have changed, the row has to be laid out again.
        p.trailingText->setVisible(battery.has_value());
        p.trailingSymbol->setVisible(!battery);
        if (battery) p.trailingText->setText(*battery);
        p.trailingRow->relayout();
    } else if (const auto* theater = a.as<T::Theater>()) {
        p.masks->set(theater->isOn, m_hasAppeared);
        p.trailingText->setText(theater->isOn ? closedText("On") : closedText("Off"));
        p.trailingText->setColor(theater->isOn ? TheaterStyle::color() : closedWhite(0.6));
    } else if (const auto* agent = a.as<AgentActivity>()) {
        p.agent->set(*agent, m_hasAppeared);
        p.detailText->setText(agent->detail());
        p.trailingText->setText(agentStatusWord(*agent));
        p.trailingText->setColor(agentStatusColor(*agent));
        p.rebuildSlot();
    } else if (const auto* meeting = a.as<Meeting>()) {
        // The countdown is worked out for the moment of this call, using the environment's clock.
        p.trailingText->setText(meetingCountdown(*meeting, m_env.clock.now()));
        p.rebuildSlot();
    } else if (const auto* notice = a.as<T::Notice>()) {
        p.symbol->setSymbol(notice->systemImage);
        p.detailText->setText(notice->detail);
        p.trailingText->setText(notice->title);
    }
    // New texts and rebuilt slots can have other sizes, so the pieces are placed again even when
    // the view's own size is unchanged.
    invalidateLayout();
}

// The value is the new scene, or null when the item leaves one. m_hasAppeared keeps a later move
// to another scene from repeating the entrance.
QVariant TransientActivityView::itemChange(GraphicsItemChange change, const QVariant& value) {
    if (change == ItemSceneHasChanged && value.value<QGraphicsScene*>() && !m_hasAppeared) appear();
    return ObservedItem::itemChange(change, value);
}

// The flag is set first because the refresh at the end reads it: an agent's done line made earlier
// is now told to animate, which starts its reveal.
void TransientActivityView::appear() {
    m_hasAppeared = true;
    const Animation animation =
        m_env.reduceMotion() ? Animation::easeOut(0.2) : Animation::spring(0.42, 0.78).delay(0.04);
    for (const auto& emergence : m_emergences)
        emergence->setShown(true, animation);
    // The one-shot effects that greet a fresh activity.
    using T = TransientActivity;
    Parts& p = *m_parts;
    // The symbol exists for these cases because build() gives power, notice and finished-timer
    // activities one.
    if (m_activity.is<T::Power>() || m_activity.is<T::Notice>()) p.symbol->pulse();
    if (m_activity.is<T::TimerFinished>()) p.symbol->bounce(2);
    if (m_activity.is<Meeting>()) {
        if (auto* glyph = dynamic_cast<SymbolItem*>(m_leading)) glyph->bounce();
    }
    refresh();
}

QRectF TransientActivityView::layout() {
    const QSizeF size = m_size.get();
    if (m_isCentered)
        layoutCentered(size);
    else
        layoutBesideCamera(size);
    // Applied after the placement, when the pieces have their positions and widths for this pass.
    for (const auto& emergence : m_emergences)
        emergence->apply();
    return {QPointF(), size};
}

// Fits a piece into `box`, centred vertically. Without `stretch` it is no wider than its ideal
// size, and in either case no wider than the box. For a box from x = 18 that is 26 wide, a centred
// piece 13 wide starts at 31 - 6.5 = 24.5.
void TransientActivityView::place(QGraphicsObject* piece, const QRectF& box,
                                  Qt::Alignment alignment, bool stretch) {
    if (!piece) return;
    auto* fitted = dynamic_cast<ActivityPiece*>(piece);
    const QSizeF ideal = pieceSize(piece);
    double width = stretch ? box.width() : std::min(ideal.width(), box.width());
    if (fitted) fitted->setBoxWidth(width);
    if (auto* card = dynamic_cast<MeetingCardDetail*>(piece)) card->setWidth(width);
    double x = box.left();
    if (alignment & Qt::AlignHCenter) x = box.center().x() - width / 2;
    if (alignment & Qt::AlignRight) x = box.right() - width;
    // Read after the width is set, since the bounds can depend on it. Subtracting the corner puts
    // the visible edge at the computed spot even when the piece's bounds do not start at its own
    // origin.
    const QPointF origin = piece->boundingRect().topLeft();
    piece->setPos(QPointF(x, box.center().y() - ideal.height() / 2) - origin);
}

namespace {
// Pieces that take the whole width they are offered.
bool stretchesDetail(const TransientActivity& a) {
    return a.is<TransientActivity::Volume>() || a.is<TransientActivity::Brightness>() ||
           a.is<TransientActivity::Notice>() || a.is<Meeting>();
}
} // namespace

// The side pieces stand at the two ends of the notch's height, 18 points from the edges, and the
// detail gets its own row below. In a view 300 wide, a trailing piece of 40 starts at 300 - 18 -
// 40 = 242, and the detail has 300 - 48 = 252, or 24 free on both sides.
void TransientActivityView::layoutBesideCamera(QSizeF size) {
    const double inset = 18;
    place(m_leading, QRectF(inset, 0, 26, m_notchHeight), Qt::AlignHCenter, false);
    // At least as wide as the leading slot, so a narrow trailing piece still has a box of 26 to be
    // right-aligned in.
    const double trailingWidth = std::max(26.0, pieceSize(m_trailing).width());
    place(m_trailing, QRectF(size.width() - inset - trailingWidth, 0, trailingWidth, m_notchHeight),
          Qt::AlignRight, false);
    const double h = detailRowHeight(m_activity);
    const double detailWidth = std::max(0.0, size.width() - 48);
    // Must come before the detail is placed, because place() measures the row and the line's
    // maximum width affects that size.
    fitDoneLine(detailWidth);
    if (m_detail && h > 0)
        place(m_detail, QRectF(24, m_notchHeight, detailWidth, h - 8), Qt::AlignHCenter,
              stretchesDetail(m_activity));
}

// Does nothing when the slot is empty or holds another kind of view.
void TransientActivityView::fitDoneLine(double room) {
    if (auto* line = dynamic_cast<AgentDoneLine*>(m_parts->slot)) line->setMaxWidth(room);
}

// Lays the pieces side by side and centres the group. Take a width of 300, sides of 20 and 30 and
// a detail of 100: 264 is available, the sides with two gaps take 70, and the detail may use up to
// 194 but needs 100. The row starts at 18 + (264 - 170) / 2 = 65 and ends at 235, leaving 65 on
// both ends.
void TransientActivityView::layoutCentered(QSizeF size) {
    const double inset = 18, spacing = 10;
    const double height = std::max(m_notchHeight, 36.0);
    const double available = std::max(0.0, size.width() - 2 * inset);
    std::vector<QGraphicsObject*> row;
    for (QGraphicsObject* piece : {m_leading, m_detail, m_trailing})
        if (piece) row.push_back(piece);
    double sides = 0;
    for (QGraphicsObject* piece : row)
        if (piece != m_detail) sides += pieceSize(piece).width();
    // One gap fewer than there are pieces. The count is unsigned, so the minimum of 1 keeps an
    // empty row at zero gaps and stops the subtraction from wrapping round.
    sides += spacing * double(std::max<std::size_t>(1, row.size()) - 1);
    // The detail gets what the sides leave: all of it when it stretches.
    const double detailRoom = std::max(0.0, available - sides);
    // Set before the detail is measured below, as in the other layout.
    fitDoneLine(detailRoom);
    const double detailWidth = !m_detail ? 0
                               : stretchesDetail(m_activity)
                                   ? detailRoom
                                   : std::min(detailRoom, pieceSize(m_detail).width());
    double x = inset + (available - sides - detailWidth) / 2;
    for (QGraphicsObject* piece : row) {
        const double w = piece == m_detail ? detailWidth : pieceSize(piece).width();
        // The detail's width is already settled, so stretching makes it fill exactly that width;
        // the side pieces keep their own.
        place(piece, QRectF(x, 0, w, height), Qt::AlignLeft, piece == m_detail);
        x += w + spacing;
    }
}

} // namespace velmora
