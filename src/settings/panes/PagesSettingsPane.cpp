/*
 * Shows the open notch's pages as a strip of chips and writes their order and visibility to the
 * settings store. A chip writes its own switch and passes mouse events on as signals; the strip
 * decides when a press has become a drag, turns the distance into page moves and places the chips.
 * Changes come back through the store: follow reads the order and the switches, hands each chip
 * its state and lets place put the chips in their slots, at once or by a slide.
 */
#include "settings/panes/PagesSettingsPane.h"

#include "notchkit/Brand.h"
#include "platform/Accessibility.h"
#include "settings/SettingsForm.h"
#include "ui/LayerEffect.h"
#include "ui/Spring.h"
#include "ui/Symbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace pages_pane {

// Gives an empty string for outputs and setup. The switch has no default label, so a compiler that
// warns about unhandled enumerators points here when a page is added.
QString title(NotchPage page) {
    switch (page) {
    case NotchPage::player:
        return QObject::tr("Now Playing");
    case NotchPage::calendar:
        return QObject::tr("Calendar");
    case NotchPage::timer:
        return QObject::tr("Timer");
    case NotchPage::agents:
        return QObject::tr("Coding Agents");
    case NotchPage::shelf:
        return QObject::tr("Shelf");
    case NotchPage::outputs:
    case NotchPage::setup:
        break;
    }
    return {};
}

QString symbol(NotchPage page) {
    switch (page) {
    case NotchPage::player:
        return QStringLiteral("music.note");
    case NotchPage::calendar:
        return QStringLiteral("calendar");
    case NotchPage::timer:
        return QStringLiteral("timer");
    case NotchPage::agents:
        return QStringLiteral("terminal");
    case NotchPage::shelf:
        return QStringLiteral("tray");
    case NotchPage::outputs:
    case NotchPage::setup:
        break;
    }
    return {};
}

QString help(NotchPage page, bool isOn) {
    // The player has no switch, so isOn plays no part in its text.
    if (page == NotchPage::player)
        return QObject::tr(
            "The notch opens on what's playing. Drag it to put pages on either side.");
    if (isOn)
        return QObject::tr("Drag to move %1; the switch takes it out of the notch.")
            .arg(title(page));
    return QObject::tr("%1 isn't in the notch. The switch puts it back, here.").arg(title(page));
}

// A page without a switch of its own falls through to the last cases and writes nothing.
void setShown(AppSettings& settings, NotchPage page, bool on) {
    switch (page) {
    case NotchPage::calendar:
        settings.setCalendarPage(on);
        break;
    case NotchPage::timer:
        settings.setTimerPage(on);
        break;
    case NotchPage::agents:
        settings.setAgentsPage(on);
        break;
    case NotchPage::shelf:
        settings.setShelfPage(on);
        break;
    case NotchPage::player:
    case NotchPage::outputs:
    case NotchPage::setup:
        break;
    }
}

} // namespace pages_pane

namespace {

// At 1.06 a held chip is 6.12 pt taller than its 102 pt, 3.06 pt on each side, which fits in the
// strip's padding of 10 pt.
constexpr double kHeldScale = 1.06;
constexpr double kStripPadding = 10;
constexpr double kDragThreshold = 3;
// The chip's column: 10 pt padding, the 28-pt badge, 6 pt, the 28-pt title, 6 pt, the row.
constexpr double kSwitchRowTop = 10 + 28 + 6 + 28 + 6;

// The same string is listed in actionNames and compared in doAction, so the two cannot drift
// apart.
const QString& moveLeftAction() {
    static const QString name = QStringLiteral("Move left");
    return name;
}
const QString& moveRightAction() {
    static const QString name = QStringLiteral("Move right");
    return name;
}

// The chip as one accessible element labelled with its page's title, whose children
// (the switch) stay reachable, with the strip's two moves as named actions.
class PageChipAccessible final : public QAccessibleWidget {
public:
    explicit PageChipAccessible(PageChip* chip)
        : QAccessibleWidget(chip, QAccessible::Grouping, pages_pane::title(chip->page())) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return pages_pane::title(chip()->page());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << moveLeftAction() << moveRightAction();
    }
    void doAction(const QString& name) override {
        // The two moves are handled here even when onMove is unset, in which case nothing happens;
        // other names go to the base class.
        if (name == moveLeftAction() || name == moveRightAction()) {
            if (chip()->onMove) chip()->onMove(name == moveLeftAction() ? -1 : 1);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    PageChip* chip() const { return static_cast<PageChip*>(widget()); }
};

QAccessibleInterface* chipAccessible(const QString&, QObject* object) {
    // Returning null for other objects lets Qt go on to its other accessibility factories.
    if (auto* chip = qobject_cast<PageChip*>(object)) return new PageChipAccessible(chip);
    return nullptr;
}

// Progress of the strip's spring (response 0.3 s, damping fraction 0.74) over the
// slide's 0.6 s, from rest at the start.
qreal stripSpring(qreal progress) {
    static const Spring spring{0.3, 0.74};
    // Exactly 1 at the end, so the slide finishes on its target whatever the spring still has left
    // after 0.6 s.
    if (progress >= 1) return 1;
    return 1 - spring.at(progress * 0.6).a;
}

QFont scaled(QFont font, double points, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace

// MARK: PageChip

PageChip::PageChip(NotchPage page, AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_page(page) {
    // The function-local static registers the factory once per process, with the first chip,
    // however many chips follow.
    static const bool installed = (QAccessible::installFactory(chipAccessible), true);
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("pageChip"));
    setAccessibleName(pages_pane::title(page));
    resize(int(pages_pane::kChipWidth), int(pages_pane::kChipHeight));
    if (page != NotchPage::player) {
        m_toggle = new QCheckBox(this);
        m_toggle->setAccessibleName(pages_pane::title(page));
        // The strip passes the new value back once the store has it.
        connect(m_toggle, &QCheckBox::toggled, this,
                [this, &settings](bool on) { pages_pane::setShown(settings, m_page, on); });
    }
    // Must be in place before restyle, which casts graphicsEffect() to LayerEffect without a
    // check.
    setGraphicsEffect(new LayerEffect(this));
    restyle();
}

void PageChip::setOn(bool on) {
    // A click flips the checkbox before m_isOn changes, so both are compared; restyle brings them
    // back together if they differ. The player has no checkbox and is restyled on each call.
    if (on == m_isOn && m_toggle && m_toggle->isChecked() == on) return;
    m_isOn = on;
    restyle();
}

void PageChip::setHeld(bool held) {
    if (held == m_isHeld) return;
    m_isHeld = held;
    restyle();
}

void PageChip::restyle() {
    if (m_toggle) {
        // Without the blocker, setChecked would emit toggled and write to the store. The first
        // restyle, run with m_isOn still at its default of true, could then switch a hidden page
        // back on.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(m_isOn);
    }
    setToolTip(pages_pane::help(m_page, m_isOn));
    auto* effect = static_cast<LayerEffect*>(graphicsEffect());
    effect->setOpacity(m_isOn ? 1 : 0.45);
    if (m_isHeld)
        effect->setShadow(Shadow{QColor::fromRgbF(0, 0, 0, 0.35), 9, QPointF(0, 5)});
    else
        effect->setShadow(std::nullopt);
    update();
}

void PageChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The chip is laid out in its 76 x 102 frame; held, the strip makes the widget larger.
    painter.scale(width() / pages_pane::kChipWidth, height() / pages_pane::kChipHeight);
    const QRectF frame(0, 0, pages_pane::kChipWidth, pages_pane::kChipHeight);

    QColor fill = palette().color(QPalette::WindowText);
    // The fill is the text colour at 4% opacity at rest (0.1 x 0.4) and 9% while held (0.1 x 0.9).
    fill.setAlphaF(0.1f * (m_isHeld ? 0.9f : 0.4f));
    QPainterPath body;
    // The half-point inset keeps the 1-pt outline, which is centred on the path, inside the chip.
    body.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(body, fill);
    if (m_isHeld) painter.strokePath(body, QPen(QColor::fromRgbF(1, 1, 1, 0.18), 1));

    // Badge: 10 pt from the top, 28 x 28.
    const QColor accent = palette().color(QPalette::Highlight);
    const QRectF badge((pages_pane::kChipWidth - 28) / 2, 10, 28, 28);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 8, 8);
    if (m_page == NotchPage::player) {
        painter.fillPath(badgePath, Brand::gradient(badge));
    } else {
        QColor tint = accent;
        tint.setAlphaF(0.22f);
        painter.fillPath(badgePath, tint);
    }
    Symbols::shared().draw(
        painter, pages_pane::symbol(m_page), badge.center(),
        SymbolStyle(13, QFont::DemiBold, m_page == NotchPage::player ? QColor(Qt::white) : accent));

    // Title: caption-2, at most two lines, in a 28-pt frame, 3 pt in from each side.
    painter.setFont(scaled(font(), std::max(7.0, font().pointSizeF() * 10.0 / 13.0)));
    painter.setPen(palette().color(QPalette::WindowText));
    // The badge ends at 38, so the title takes 44 to 72 and leaves 6 pt before the row at
    // kSwitchRowTop, 78. A change to these heights must be made in that constant too.
    const QRectF titleBox(3, badge.bottom() + 6, pages_pane::kChipWidth - 6, 28);
    painter.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     pages_pane::title(m_page));

    if (m_page == NotchPage::player) {
        const QRectF row(0, kSwitchRowTop, pages_pane::kChipWidth, 14);
        painter.setFont(scaled(font(), font().pointSizeF() * 9.0 / 13.0));
        painter.setPen(secondaryTextColor(palette()));
        painter.drawText(row, Qt::AlignCenter, tr("Always on"));
    }
}

void PageChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_toggle) return;
    // Centred in the 14-pt row under the title (78 pt from the top of the frame).
    const QSize size = m_toggle->sizeHint();
    // The row's centre, 85 of 102 pt, scales with the chip: at a height of 108 it lies at 90. The
    // checkbox itself keeps its own size.
    const QPointF centre(width() / 2.0, (kSwitchRowTop + 7) * height() / pages_pane::kChipHeight);
    m_toggle->setGeometry(int(std::lround(centre.x() - size.width() / 2.0)),
                          int(std::lround(centre.y() - size.height() / 2.0)), size.width(),
                          size.height());
}

void PageChip::mousePressEvent(QMouseEvent* event) {
    // The base class ignores a press, so other buttons reach the parent. A left press stays
    // accepted, and Qt then sends this chip the moves and the release even when the pointer leaves
    // it.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global coordinates, because the chip moves under the pointer during a drag and local ones
    // would shift with it.
    Q_EMIT pressed(event->globalPosition());
}

void PageChip::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no button() of its own; the buttons held down are in buttons().
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    Q_EMIT dragged(event->globalPosition());
}

void PageChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    Q_EMIT released();
}

// MARK: PageOrderStrip

PageOrderStrip::PageOrderStrip(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings) {
    setObjectName(QStringLiteral("pageOrderStrip"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each page of standingOrder gets a chip, switched on or not. The order of creation does not
    // matter, since place positions the chips by m_order.
    for (NotchPage page : standingOrder) {
        auto* chip = new PageChip(page, settings, this);
        chip->onMove = [this, page](int offset) { m_settings.movePage(page, offset); };
        connect(chip, &PageChip::pressed, this, [this](QPointF global) {
            m_pressAt = global;
            m_recognised = false;
        });
        connect(chip, &PageChip::dragged, this, [this, page](QPointF global) {
            const QPointF delta = global - m_pressAt;
            // Distance counts in both directions: (2, 2) is about 2.8 pt and still a click, (0, 4)
            // starts a drag. Once recognised, the drag goes on even when the pointer returns to
            // where it was pressed.
            if (!m_recognised && std::hypot(delta.x(), delta.y()) < kDragThreshold) return;
            m_recognised = true;
            dragChanged(page, delta.x());
        });
        connect(chip, &PageChip::released, this, [this] {
            // A plain click never reached dragChanged, so there is nothing to settle.
            if (m_recognised) dragEnded();
            m_recognised = false;
        });
        m_chips[page] = chip;
    }
    // Comes after the loop, because follow reaches the chips through m_chips.
    followWhileAlive(this, [this] { follow(); });
}

QSize PageOrderStrip::sizeHint() const {
    const int n = int(m_chips.size());
    return {int(n * pages_pane::kChipWidth + (n - 1) * pages_pane::kChipSpacing),
            int(pages_pane::kChipHeight + 2 * kStripPadding)};
}

PageChip* PageOrderStrip::chip(NotchPage page) const {
    auto it = m_chips.find(page);
    return it == m_chips.end() ? nullptr : it->second;
}

// Centres the row, rounding its left edge to a whole point. Five pages take 5 x 76 + 4 x 8 = 412
// pt, so in a strip 500 pt wide the row starts at 44 and index 2 rests at 44 + 2 x 84 = 212.
double PageOrderStrip::slotX(int index) const {
    const int n = int(m_order.size());
    const double total = n * pages_pane::kChipWidth + std::max(0, n - 1) * pages_pane::kChipSpacing;
    return std::round((width() - total) / 2) + index * pages_pane::kSlotPitch;
}

void PageOrderStrip::follow() {
    const PageOrder order = m_settings.pageOrder();
    for (auto& [page, chip] : m_chips)
        chip->setOn(m_settings.showsPage(page));
    const bool changed = order != m_order;
    // m_order is empty until the first reading, which puts the chips in place without a slide.
    // Later changes of order slide; a change of a switch alone moves nothing.
    const bool first = m_order.empty();
    m_order = order;
    if (changed) place(!first);
}

// Here t is the whole distance since the press, not a step, and m_moved counts the slots already
// taken from it. With a slot of 84 pt, t = 100 exceeds half a slot (42), so the page moves once
// and the chip sits 16 pt right of its new slot. Back at t = 40, the rest is 40 - 84 = -44, so the
// page moves back and the offset is 40.
void PageOrderStrip::dragChanged(NotchPage page, double t) {
    if (m_dragging != page) {
        if (m_dragging)
            if (PageChip* old = chip(*m_dragging)) old->setHeld(false);
        m_dragging = page;
        m_moved = 0;
        if (PageChip* held = chip(page)) {
            held->setHeld(true);
            // Raised so that it is painted over the neighbours it passes.
            held->raise();
        }
    }
    double rest = t - pages_pane::kSlotPitch * m_moved;
    const auto indexOf = [this, page]() -> std::optional<int> {
        // Read anew on each call, since every movePage in the loops below changes the index.
        const PageOrder& order = m_settings.pageOrder();
        auto it = std::find(order.begin(), order.end(), page);
        if (it == order.end()) return std::nullopt;
        return int(it - order.begin());
    };
    while (rest > pages_pane::kSlotPitch / 2) {
        const auto i = indexOf();
        // At the last place the loop stops without touching rest or m_moved, so the chip keeps
        // following the pointer past its slot and the count still matches the moves made.
        if (!i || *i + 1 >= int(m_settings.pageOrder().size())) break;
        m_settings.movePage(page, 1);
        m_moved += 1;
        rest -= pages_pane::kSlotPitch;
    }
    while (rest < -pages_pane::kSlotPitch / 2) {
        const auto i = indexOf();
        if (!i || *i - 1 < 0) break;
        m_settings.movePage(page, -1);
        m_moved -= 1;
        rest += pages_pane::kSlotPitch;
    }
    m_offset = rest;
    // Taking the new order here means that a later follow finds no difference and does not place
    // the chips again.
    m_order = m_settings.pageOrder();
    place(true);
}

void PageOrderStrip::dragEnded() {
    if (m_dragging) {
        // It loses its held look (and size) at once, where it was let go.
        const auto at = std::find(m_order.begin(), m_order.end(), *m_dragging);
        if (PageChip* held = chip(*m_dragging)) {
            held->setHeld(false);
            // place starts its slide from the chip's current position, so the chip is first put at
            // its slot plus the offset, in its normal size.
            if (at != m_order.end())
                held->setGeometry(int(std::lround(slotX(int(at - m_order.begin())) + m_offset)),
                                  int(kStripPadding), int(pages_pane::kChipWidth),
                                  int(pages_pane::kChipHeight));
        }
    }
    // Cleared before place runs, which would otherwise still treat this chip as held.
    m_dragging.reset();
    m_moved = 0;
    // The chip settles into its slot with the strip's curve.
    m_offset = 0;
    place(true);
}

void PageOrderStrip::place(bool animated) {
    const int top = int(kStripPadding);
    for (int i = 0; i < int(m_order.size()); ++i) {
        PageChip* c = chip(m_order[size_t(i)]);
        if (!c) continue;
        if (m_dragging == c->page()) {
            // The held chip follows the pointer directly, never animated.
            if (auto slide = m_slides[c->page()]) slide->stop();
            const QRectF frame(slotX(i) + m_offset, top, pages_pane::kChipWidth,
                               pages_pane::kChipHeight);
            // The enlarged frame, 80.56 x 108.12 pt, is centred on the normal one, so the chip
            // grows evenly on all sides; its painting scales to the new size.
            const QSizeF size = frame.size() * kHeldScale;
            QRectF held(QPointF(), size);
            held.moveCenter(frame.center());
            c->setGeometry(held.toRect());
            continue;
        }
        c->resize(int(pages_pane::kChipWidth), int(pages_pane::kChipHeight));
        const QPoint to(int(std::lround(slotX(i))), top);
        // A hidden strip or a chip already at its target needs no slide.
        if (animated && c->pos() != to && isVisible()) {
            slide(c, to);
        } else {
            // A slide left running would pull the chip away from the position set next.
            if (auto running = m_slides[c->page()]) running->stop();
            c->move(to);
        }
    }
}

void PageOrderStrip::slide(PageChip* chip, QPoint to) {
    QPointer<QVariantAnimation>& slot = m_slides[chip->page()];
    // A slide already heading for this place is left alone, since repeated calls during a drag
    // would otherwise keep restarting it.
    if (slot && slot->endValue().toPoint() == to) return;
    if (slot) slot->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(chip->pos());
    animation->setEndValue(to);
    // Reduce Motion swaps the spring for a plain ease in and out of 200 ms.
    if (m_reduceMotion) {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        animation->setEasingCurve(curve);
        animation->setDuration(200);
    } else {
        QEasingCurve curve;
        // A custom curve takes a plain function, so the spring's values live in stripSpring; its
        // 0.6 s must match the 600 ms set below.
        curve.setCustomType(stripSpring);
        animation->setEasingCurve(curve);
        animation->setDuration(600);
    }
    QPointer<PageChip> target(chip);
    connect(animation, &QVariantAnimation::valueChanged, chip, [target](const QVariant& value) {
        if (target) target->move(value.toPoint());
    });
    connect(animation, &QVariantAnimation::finished, chip, [target, to] {
        if (target) target->move(to);
    });
    slot = animation;
    // The animation deletes itself once stopped, which is why m_slides holds QPointers: an entry
    // turns null when its slide is gone.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageOrderStrip::finishAnimations() {
    for (auto& [page, slide] : m_slides) {
        if (!slide) continue;
        const QPoint to = slide->endValue().toPoint();
        // Stopping before the end does not emit finished, so the chip is moved to its target here.
        slide->stop();
        if (PageChip* c = chip(page)) c->move(to);
    }
}

void PageOrderStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // slotX depends on the width, so all slots shift. Placing without animation also stops slides
    // aimed at the old positions.
    place(false);
}

// MARK: PagesSettingsPane

PagesSettingsPane::PagesSettingsPane(AppSettings& settings, QWidget* parent,
                                     const Accessibility* accessibility)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pagesSettingsPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);

    auto* section = form->addSection(
        tr("In the open notch"),
        tr("Drag a page to put it where you want it; its switch decides whether the notch has "
           "it at all. In the open notch they lie left to right in this order — swipe sideways "
           "with two fingers, or click the dots, to go from one to the next. The notch opens on "
           "Now Playing, so a page to its left is one swipe away too. A page switched off is "
           "skipped and keeps its place for when you switch it back on."));
    m_defaultOrder = settingsLinkButton(tr("Default Order"));
    section->setHeaderAccessory(m_defaultOrder);
    followWhileAlive(m_defaultOrder, [this, &settings] {
        const PageOrder& order = settings.pageOrder();
        // This form of std::equal compares the lengths too, so an order of another size also
        // enables the link.
        m_defaultOrder->setEnabled(
            !std::equal(order.begin(), order.end(), standingOrder.begin(), standingOrder.end()));
    });
    connect(m_defaultOrder, &QPushButton::clicked, this, [&settings] {
        // Restores the order only; the pages' switches stay as they are.
        settings.setPageOrder(PageOrder(standingOrder.begin(), standingOrder.end()));
    });

    m_strip = new PageOrderStrip(settings);
    section->addRow(m_strip, false);
    // Without it the strip keeps m_reduceMotion false and slides with the spring.
    if (accessibility)
        followWhileAlive(m_strip, [this, accessibility] {
            m_strip->setReduceMotion(accessibility->reduceMotion());
        });
}

} // namespace velmora
