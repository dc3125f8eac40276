/*
 * Shows one passing activity as a dark capsule holding a row of symbols, text and sometimes a
 * button. build picks the pieces by the activity's kind; setActivity rebuilds the row, except
 * between two media activities, where the existing pieces are updated so the symbol can animate.
 * size and layout take their measures from the row, so a change to its pieces has to be followed
 * by invalidateLayout. Button clicks leave through the two callbacks given to the constructor.
 */
#include "notchui/ActivityBadge.h"

#include "notch/NotchViewModel.h"
#include "notchui/ActivityContent.h"
#include "notchui/ActivitySlots.h"
#include "notchui/ActivitySymbols.h"
#include "notchui/FocusStyle.h"
#include "notchui/LevelBar.h"
#include "notchui/SwitchColumn.h"
#include "ui/SystemColors.h"

#include <QCoreApplication>
#include <QPainter>

namespace velmora {

namespace {

QString badgeText(const char* text) {
    return QCoreApplication::translate("ActivityViews", text);
}
QColor badgeWhite(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// Without maxWidth the text has no width limit; the callers set one for titles and details that
// can be long.
TextItem::Look badgeLook(TextStyle style, QColor color = Qt::white,
                         std::optional<double> maxWidth = std::nullopt) {
    TextItem::Look look;
    look.style = style;
    look.color = color;
    look.maxWidth = maxWidth;
    return look;
}
const TextStyle badgeMedium12{12, QFont::Medium};
const TextStyle badgeFont{13, QFont::DemiBold};

TextItem::Look onOffLook(QColor color) {
    TextItem::Look l = badgeLook({11, QFont::Bold}, color);
    l.upperCase = true;
    return l;
}

} // namespace

ActivityBadge::ActivityBadge(TransientActivity activity, std::function<void(const Meeting&)> join,
                             std::function<void()> stopAlarm, const ActivityEnvironment& env,
                             QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_env(env)
    , m_activity(std::move(activity))
    , m_join(std::move(join))
    , m_stopAlarm(std::move(stopAlarm)) {
    build();
}

ActivityBadge* ActivityBadge::forModel(NotchViewModel& model, TransientActivity activity,
                                       const ActivityEnvironment& env, QGraphicsItem* parent) {
    // Both callbacks hold the model by reference, so it must outlive the badge. The badge belongs
    // to `parent`, or to the caller when that is null.
    return new ActivityBadge(
        std::move(activity), [&model](const Meeting& meeting) { model.joinOrSay(meeting); },
        [&model] { model.silenceTimerAlarm(); }, env, parent);
}

void ActivityBadge::setActivity(const TransientActivity& activity) {
    // An equal activity leaves the row alone, so its pieces and their running animations are kept.
    if (activity == m_activity) return;
    const auto* before = m_activity.as<TransientActivity::Media>();
    const auto* media = activity.as<TransientActivity::Media>();
    if (before && media) {
        // The media symbol is the one piece that animates its change: it is replaced,
        // down-up, in the row that stays.
        const QList<QGraphicsItem*> row = pieces();
        // The casts rely on build making exactly a symbol and then a text for media, in that
        // order. Change the media branch there and these two indexes must change with it.
        static_cast<SymbolItem*>(row[0])->setSymbol(mediaSymbol(media->action),
                                                    Animation::spring(0.35, 0.8));
        static_cast<TextItem*>(row[1])->setText(mediaLine(media->title, media->artist));
        m_activity = activity;
        // The row is laid out again first, because the badge's size is taken from the row's ideal
        // width.
        m_row->relayout();
        invalidateLayout();
        return;
    }
    m_activity = activity;
    build();
}

QList<QGraphicsItem*> ActivityBadge::pieces() const {
    return m_row ? m_row->childItems() : QList<QGraphicsItem*>();
}

void ActivityBadge::build() {
    // Deleting the row deletes its child items as well, so pointers obtained from pieces() do not
    // survive a rebuild.
    delete m_row;
    m_row = new RowPiece(10, this);
    RowPiece* row = m_row;
    const auto& env = m_env;
    const auto& a = m_activity;
    using T = TransientActivity;
    auto symbol = [&](const QString& name, QColor color) {
        return new SymbolItem(env, name, color, 13, row);
    };
    auto text = [&](const QString& s, TextItem::Look l) { return new TextItem(env, s, l, row); };

    // The pieces are created with the row as their parent, and their order of creation is the
    // order pieces() returns. An activity that matches no branch leaves the row empty.
    if (const auto* v = a.as<T::Volume>()) {
        new LevelRow(env, LevelRow::Glyph::volume, v->level, v->isMuted, v->level, v->isMuted, true,
                     row);
    } else if (const auto* b = a.as<T::Brightness>()) {
        new LevelRow(env, LevelRow::Glyph::brightness, b->level, false, b->level, false, true, row);
    } else if (const auto* m = a.as<T::Media>()) {
        symbol(mediaSymbol(m->action), Qt::white);
        text(mediaLine(m->title, m->artist), badgeLook(badgeMedium12, Qt::white, 260));
    } else if (const auto* f = a.as<T::Focus>()) {
        const FocusStyle style(f->mode);
        // Focus being off is shown by the unfilled symbol in dimmed white, under the same mode
        // name.
        symbol(f->isOn ? style.symbol : unfilledSymbol(style.symbol),
               f->isOn ? style.color : badgeWhite(0.7));
        text(style.name, badgeLook(badgeMedium12));
        text(f->isOn ? badgeText("On") : badgeText("Off"),
             onOffLook(f->isOn ? style.color : badgeWhite(0.6)));
    } else if (const auto* s = a.as<T::Silent>()) {
        auto* frame = new RowPiece(0, row);
        frame->setBoxWidth(18);
        new SwitchColumn(env,
                         {{QStringLiteral("bell.slash.fill"), SilentColor::red()},
                          {QStringLiteral("bell.fill"), Qt::white}},
                         s->isOn ? 0 : 1, s->isOn ? 1 : 0, {20, 13, 20, false}, frame);
        text(s->isOn ? badgeText("Silent") : badgeText("Sound On"),
             badgeLook(badgeFont, s->isOn ? SilentColor::red() : QColor(Qt::white)));
    } else if (const auto* p = a.as<T::Power>()) {
        const PowerLook pl = powerLook(p->percent, p->state);
        symbol(pl.symbol, pl.color);
        text(percentText(p->percent), badgeLook({13, QFont::DemiBold, true}));
    } else if (const auto* d = a.as<T::DeviceConnected>()) {
        symbol(d->systemImage, Qt::white);
        text(d->name, badgeLook(badgeMedium12));
        // The battery text is optional, and without it the row ends at the device's name.
        if (const auto battery = headphoneBatteryText(d->battery))
            text(*battery, badgeLook({13, QFont::DemiBold, true}, badgeWhite(0.7)));
    } else if (const auto* t = a.as<T::Theater>()) {
        new TheaterMasks(env, t->isOn, true, row);
        text(badgeText("Theater Mode"), badgeLook(badgeMedium12));
        text(t->isOn ? badgeText("On") : badgeText("Off"),
             onOffLook(t->isOn ? TheaterStyle::color() : badgeWhite(0.6)));
    } else if (const auto* agent = a.as<AgentActivity>()) {
        new AgentSymbol(env, *agent, true, row);
        text(agentName(agent->agent), badgeLook(badgeFont));
        text(agent->detail(), badgeLook(badgeMedium12, badgeWhite(0.75), 240));
    } else if (const auto* meeting = a.as<Meeting>()) {
        ActivitySlots::meetingGlyph(*meeting, 13, row);
        text(meeting->title, badgeLook(badgeMedium12, Qt::white, 220));
        // A meeting without a link gets no button, so the join callback cannot be reached from its
        // badge.
        if (meeting->joinURL) {
            ActivitySlots::meetingJoinButton(
                true,
                [this, m = *meeting] {
                    if (m_join) m_join(m);
                },
                row);
        }
    } else if (const auto* n = a.as<T::Notice>()) {
        symbol(n->systemImage, SystemColors::orange());
        text(n->title, badgeLook({12, QFont::DemiBold}));
        text(n->detail, badgeLook(badgeMedium12, badgeWhite(0.75), 260));
    } else if (a.is<T::TimerFinished>()) {
        symbol(QStringLiteral("timer"), SystemColors::orange());
        text(badgeText("Timer finished"), badgeLook(badgeMedium12));
        ActivitySlots::timerDoneButton(
            [this] {
                // The callback is looked up at the click and may be empty, in which case the
                // button does nothing.
                if (m_stopAlarm) m_stopAlarm();
            },
            row);
    }
    invalidateLayout();
}

QSizeF ActivityBadge::size() const {
    // The 36 points are 18 of padding at each end, matching the 18 in layout: a row 120 wide makes
    // a badge of 156. The two numbers have to change together.
    return {m_row->idealSize().width() + 36, height};
}

QRectF ActivityBadge::layout() {
    const QSizeF s = size();
    // The item's origin is the middle of the capsule's bottom edge. Whoever places the badge sets
    // that point, and a wider row grows equally to the left and right of it.
    const QPointF topLeft(-s.width() / 2, -s.height());
    // The row is centred vertically, so rows of different heights share the capsule's middle line.
    m_row->setPos(topLeft + QPointF(18, (s.height() - m_row->idealSize().height()) / 2));
    return {topLeft, s};
}

void ActivityBadge::draw(QPainter& painter) {
    const QRectF capsule = boundingRect();
    // A radius of half the height makes the ends full semicircles.
    const double r = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f));
    painter.drawRoundedRect(capsule, r, r);
    // The border lies inside the capsule's edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(badgeWhite(0.08), 1));
    // A 1-point pen is centred on its path, so insetting by half a point keeps the whole line
    // within the bounds.
    const QRectF inner = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
}

} // namespace velmora
