/*
 * Paints the controls the setup's pages share and turns mouse, keyboard and screen reader input
 * into one action per control. Whichever way a press arrives, it ends in the control's click() or
 * toggle(), which calls a function the owner passed in. Choices and switch rows keep no copy of
 * the value they show: they read it back through a getter, so the owner's state decides what is
 * drawn. Setters that alter a size call prepareGeometryChange() before the change, after which
 * layout() gives the new rectangle and draw() paints in it. The text helpers measure with the same
 * style they draw with, so what was fitted is what appears.
 */
#include "setup/SetupStyles.h"

#include "agents/ClickTarget.h"
#include "core/ObservationLoop.h"
#include "core/Untracked.h"
#include "ui/AccessibleItem.h"
#include "ui/SystemColors.h"

#include <QFocusEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The radius is half the shorter side, which makes the short ends half circles: a 26 by 15 track
// gets a radius of 7.5.
QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

} // namespace

namespace setup_keys {

bool presses(const QKeyEvent& event) {
    // Shift is not in this mask, so Shift+Space still presses, while Space with Control, Alt or
    // Meta is left for others to handle.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return event.key() == Qt::Key_Space;
}

// Other reasons, such as a click, the window becoming active again or a plain setFocus() from
// code, count as not by keyboard and so bring no ring.
bool byKeyboard(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
}

void drawFocusRing(QPainter& painter, const QRectF& rect, double radius, double width) {
    // Stroked along the outline moved in by half the width, the ring's outer edge is the
    // outline itself: round where the outline is round, with nothing to clip.
    const double half = width / 2;
    // For a capsule 28 high with radius 14 and a ring 2 wide, the centre line is moved in by 1 and
    // has radius 13, so the stroke covers radii 12 to 14.
    QPainterPath centreLine;
    centreLine.addRoundedRect(rect.adjusted(half, half, -half, -half), radius - half,
                              radius - half);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Blue shows on the white capsules and on the dark ones alike.
    painter.strokePath(centreLine, QPen(QColor::fromRgbF(0.04f, 0.52f, 1.0f), width));
    painter.restore();
}

} // namespace setup_keys

// MARK: SetupControl

SetupControl::SetupControl(QGraphicsItem* parent)
    : ObservedItem(parent) {
    // Without this flag the item can't take the focus, and neither key nor focus events would
    // reach the handlers below.
    setFlag(ItemIsFocusable);
}

void SetupControl::keyPressEvent(QKeyEvent* event) {
    if (setup_keys::presses(*event) && pressByKey()) {
        event->accept();
        return;
    }
    // An ignored key goes on to the parent item, so Return, or Space on a control that refuses the
    // press, can still be handled further up.
    event->ignore();
}

void SetupControl::focusInEvent(QFocusEvent* event) {
    ObservedItem::focusInEvent(event);
    // The ring is decided anew each time the focus arrives, so a control that had one before the
    // window lost the focus comes back without it until Tab reaches it again.
    m_ring.set(setup_keys::byKeyboard(event->reason()));
}

void SetupControl::focusOutEvent(QFocusEvent* event) {
    ObservedItem::focusOutEvent(event);
    m_ring.set(false);
}

void drawTextLine(QPainter& painter, const TextStyle& style, const QColor& color, double left,
                  double centreY, const QString& text) {
    painter.save();
    painter.setPen(color);
    // Centres the box from ascent to descent, not the letters themselves. With ascent 12 and
    // descent 4 the baseline lies 4 below the centre, and the box reaches 8 above and 8 below it.
    const double baseline = centreY + (style.ascent() - style.descent()) / 2;
    style.draw(painter, QPointF(left, baseline), text);
    painter.restore();
}

// Drops characters from the end until the rest and the ellipsis fit together. If not even the
// ellipsis fits, it is returned alone, so the result can be wider than a very small width.
QString elidedText(const TextStyle& style, const QString& text, double width) {
    if (style.width(text) <= width) return text;
    const QString ellipsis = QStringLiteral("…");
    QString cut = text;
    while (!cut.isEmpty() && style.width(cut + ellipsis) > width)
        cut.chop(1);
    // Trimming after the cut keeps a space from standing between the last word and the ellipsis.
    return cut.trimmed() + ellipsis;
}

// Fills each line greedily, word by word. Runs of spaces collapse into one, and an empty text
// gives no lines at all, which StepHeader::height() uses to leave out the subtitle's space.
QStringList wrappedLines(const TextStyle& style, const QString& text, double width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        // The first word of a line is taken unmeasured. Otherwise a word wider than the width
        // would push an empty line out before it.
        if (line.isEmpty() || style.width(candidate) <= width) {
            line = candidate;
        } else {
            lines << line;
            line = word;
        }
    }
    // The loop stores a line only when the next word overflows it, so the last one is still
    // pending here.
    if (!line.isEmpty()) lines << line;
    return lines;
}

// The observing callback can outlast the item. The QPointer becomes null when the item is
// destroyed, so an `apply` that captured the item's `this` is not run on a dead object.
void followWhileAlive(QGraphicsObject* item, std::function<void()> apply) {
    keepObserving([guard = QPointer<QGraphicsObject>(item), apply = std::move(apply)] {
        if (guard) apply();
    });
}

// MARK: StepHeader

StepHeader::StepHeader(QString title, QString subtitle, QGraphicsItem* parent,
                       AnimationClock& clock)
    : ObservedItem(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
    , m_fade(1, clock)
    , m_titleArea(new AccessibleArea(this))
    , m_subtitleArea(new AccessibleArea(this)) {
    // The names are read through functions, so the areas report the current texts after setTexts()
    // without being declared again. An empty text hides its area, leaving no nameless heading to
    // land on.
    AccessibleItem::declare(m_titleArea, QAccessible::Heading)
        .name([this] { return m_title; })
        .hidden([this] { return m_title.isEmpty(); });
    AccessibleItem::declare(m_subtitleArea, QAccessible::StaticText)
        .name([this] { return m_subtitle; })
        .hidden([this] { return m_subtitle.isEmpty(); });
}

void StepHeader::setWidth(double width) {
    if (width == m_width) return;
    prepareGeometryChange();
    m_width = width;
    invalidateLayout();
}

void StepHeader::setTexts(QString title, QString subtitle) {
    if (title == m_title && subtitle == m_subtitle) return;
    prepareGeometryChange();
    // This must be worked out before the exchange below, while the members still hold the old
    // texts. A header outside a scene, or one that had no text, has nothing to fade from and takes
    // the new texts at once.
    const bool shown = scene() && !(m_title.isEmpty() && m_subtitle.isEmpty());
    m_previousTitle = std::exchange(m_title, std::move(title));
    m_previousSubtitle = std::exchange(m_subtitle, std::move(subtitle));
    // The fade normally rests at 1, so it has to be put back to 0 first, or the next line would
    // have nothing to animate. A change in the middle of a fade starts over, with the text that
    // was coming in as the one to fade out.
    m_fade.set(0);
    m_fade.set(1, shown ? std::optional(Animation::easeInOut(0.25)) : std::nullopt);
    invalidateLayout();
    update();
    // The texts are plain values: tell a listening screen reader that they changed.
    for (AccessibleArea* area : {m_titleArea, m_subtitleArea})
        AccessibleItem::of(area)->announceChanges();
}

// Shrinks first and cuts only when the smallest scale is not enough. For a width of 300, a title
// 360 wide gets scale 0.83 and stays whole; one 500 wide would need 0.6, is held at 0.8 and, still
// about 400 wide, is cut.
StepHeader::TitleFit StepHeader::fitTitle(const QString& title, double width) {
    const TextStyle style = titleStyle();
    const double natural = style.width(title);
    // The second test keeps a title without width away from the division below.
    if (natural <= width || natural <= 0) return {1, title};
    const double scale = std::max(minimumTitleScale, width / natural);
    TextStyle scaled = style;
    scaled.size *= scale;
    return {scale, elidedText(scaled, title, width)};
}

QStringList StepHeader::subtitleLines() const {
    return wrappedLines(subtitleStyle(), m_subtitle, m_width);
}

double StepHeader::height() const {
    const auto lines = subtitleLines();
    const double lineHeight = 15;
    // The title takes 21, then come the gap of 4 and 15 for each line: 55 with two lines of
    // subtitle, 21 with none. The layout and the drawing use the same numbers and must change
    // along with these.
    return 21 + (lines.isEmpty() ? 0 : spacing + lineHeight * lines.size());
}

QRectF StepHeader::layout() {
    const double h = height();
    m_titleArea->setRect(QRectF(0, 0, m_width, 21));
    // Without a subtitle the height is 21 and the difference would be -4, hence the lower bound of
    // 0.
    m_subtitleArea->setRect(QRectF(0, 21 + spacing, m_width, std::max(0.0, h - 21 - spacing)));
    return QRectF(0, 0, m_width, h);
}

void StepHeader::draw(QPainter& painter) {
    const double fade = std::clamp(m_fade.value(), 0.0, 1.0);
    // The fades multiply the opacity the painter came with, so a header that is itself being faded
    // keeps that fade; it is put back at the end.
    const double base = painter.opacity();
    // Only a text that changed fades; the other stays as it is.
    const auto drawTitle = [&](const QString& text, double opacity) {
        if (opacity <= 0) return;
        painter.setOpacity(base * opacity);
        const TitleFit fit = fitTitle(text, m_width);
        TextStyle title = titleStyle();
        title.size *= fit.scale;
        drawTextLine(painter, title, Qt::white, (m_width - title.width(fit.text)) / 2, 10.5,
                     fit.text);
    };
    const auto drawSubtitle = [&](const QString& text, double opacity) {
        if (opacity <= 0) return;
        painter.setOpacity(base * opacity);
        const TextStyle subtitle = subtitleStyle();
        // The middle of the first 15-high line, 32.5 from the top; each further line lies 15
        // lower.
        double centre = 21 + spacing + 7.5;
        for (const QString& line : wrappedLines(subtitle, text, m_width)) {
            drawTextLine(painter, subtitle, SystemColors::white(0.6),
                         (m_width - subtitle.width(line)) / 2, centre, line);
            centre += 15;
        }
    };
    // The old text fades out over the first half, the new one in over the second: two
    // texts never show over each other.
    const double out = std::clamp(1 - 2 * fade, 0.0, 1.0);
    // At a fade of 0.25 the old text is at 0.5 and the new one at 0; at 0.5 both are at 0; at 0.75
    // the new one is at 0.5.
    const double in = std::clamp(2 * fade - 1, 0.0, 1.0);
    // The previous texts stay stored after the fade, so the test for `fade < 1` is what stops them
    // from being drawn again.
    const bool titleChanged = fade < 1 && m_previousTitle != m_title;
    const bool subtitleChanged = fade < 1 && m_previousSubtitle != m_subtitle;
    if (titleChanged) drawTitle(m_previousTitle, out);
    drawTitle(m_title, titleChanged ? in : 1);
    if (subtitleChanged) drawSubtitle(m_previousSubtitle, out);
    drawSubtitle(m_subtitle, subtitleChanged ? in : 1);
    painter.setOpacity(base);
}

// MARK: SetupButton

TextStyle SetupButton::labelStyle(Style style) {
    return {12.5, style == Style::quiet ? QFont::Medium : QFont::DemiBold};
}

double SetupButton::inset(Style style) {
    switch (style) {
    case Style::primary:
        return 16;
    case Style::secondary:
    case Style::accessProminent:
    case Style::accessPlain:
        return 14;
    case Style::quiet:
        return 6;
    }
    return 14;
}

QSizeF SetupButton::minimumSize(Style style) {
    switch (style) {
    case Style::primary:
        return {86, 28};
    case Style::secondary:
        return {72, 28};
    case Style::accessProminent:
    case Style::accessPlain:
        return {74, 28};
    case Style::quiet:
        return {0, 28};
    }
    return {0, 28};
}

QSizeF SetupButton::sizeFor(Style style, const QString& label) {
    const QSizeF least = minimumSize(style);
    // Rounding the label up keeps the width whole. A primary label 60.3 wide gives 61 + 32 = 93,
    // while one 40 wide gives 72 and is raised to the least width of 86.
    const double natural = std::ceil(labelStyle(style).width(label)) + 2 * inset(style);
    return {std::max(least.width(), natural), least.height()};
}

// A press dims the white capsules and brightens the translucent ones. The quiet style has no
// capsule, so its press shows only in labelColor().
double SetupButton::fillOpacity(Style style, bool pressed) {
    switch (style) {
    case Style::primary:
    case Style::accessProminent:
        return pressed ? 0.7 : 1.0;
    case Style::secondary:
    case Style::accessPlain:
        return pressed ? 0.22 : 0.14;
    case Style::quiet:
        return 0;
    }
    return 0;
}

QColor SetupButton::labelColor(Style style, bool pressed) {
    switch (style) {
    case Style::primary:
    case Style::accessProminent:
        return Qt::black;
    case Style::secondary:
    case Style::accessPlain:
        return Qt::white;
    case Style::quiet:
        return SystemColors::white(pressed ? 0.35 : 0.55);
    }
    return Qt::white;
}

SetupButton::SetupButton(QString label, Style style, std::function<void()> action,
                         QGraphicsItem* parent)
    : SetupControl(parent)
    , m_label(std::move(label))
    , m_style(style)
    , m_action(std::move(action)) {
    setAcceptedMouseButtons(Qt::LeftButton);
    AccessibleItem::declare(this, QAccessible::Button)
        .name([this] { return m_label.get(); })
        .disabled([this] { return !m_enabled; })
        .onPress([this] { click(); });
}

void SetupButton::setLabel(QString label) {
    if (label == m_label.peek()) return;
    // The size is derived from the label, so the scene has to be told while the old label, and
    // with it the old bounds, still holds. setStyle() keeps the same order.
    prepareGeometryChange();
    m_label.set(std::move(label));
}

void SetupButton::setStyle(Style style) {
    if (style == m_style.peek()) return;
    prepareGeometryChange();
    m_style.set(style);
}

void SetupButton::click() {
    // Mouse, Space and screen reader all pass through this check, so a disabled button does
    // nothing by any route, nor does one whose action is empty.
    if (m_enabled && m_action) m_action();
}

// Decides where a press lands and whether a release still counts. The corners outside a capsule
// miss, while the quiet style takes its whole rectangle, since a label alone would be hard to hit.
QPainterPath SetupButton::shape() const {
    QPainterPath path;
    const QRectF rect(QPointF(), sizeFor(m_style.peek(), m_label.peek()));
    if (m_style.peek() == Style::quiet)
        path.addRect(rect);
    else
        path = capsule(rect);
    return path;
}

QRectF SetupButton::layout() {
    return QRectF(QPointF(), size());
}

void SetupButton::draw(QPainter& painter) {
    const Style s = style();
    const bool pressed = isPressed();
    const QRectF rect(QPointF(), size());
    painter.setRenderHint(QPainter::Antialiasing);
    if (const double fill = fillOpacity(s, pressed); fill > 0)
        painter.fillPath(capsule(rect), SystemColors::white(fill));
    const TextStyle text = labelStyle(s);
    drawTextLine(painter, text, labelColor(s, pressed), (rect.width() - text.width(label())) / 2,
                 rect.center().y(), label());
    if (showsFocusRing())
        setup_keys::drawFocusRing(
            painter, rect, s == Style::quiet ? 6 : std::min(rect.width(), rect.height()) / 2);
}

bool SetupButton::pressByKey() {
    // Returning false leaves the key event ignored, so a disabled button doesn't swallow Space.
    if (!m_enabled) return false;
    click();
    return true;
}

void SetupButton::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (!m_enabled) {
        // Ignoring the press offers it to what lies beneath and keeps this item from grabbing the
        // mouse, so no move or release follows.
        event->ignore();
        return;
    }
    m_pressed.set(true);
    event->accept();
}

void SetupButton::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    // Dragging off the button lifts the pressed look and dragging back restores it, matching what
    // a release at that point would do.
    m_pressed.set(shape().contains(event->pos()));
}

void SetupButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    const bool inside = shape().contains(event->pos());
    // The pressed look is cleared before the action runs, and no member is touched after click(),
    // as the action may change the page this button belongs to.
    m_pressed.set(false);
    if (inside) click();
}

// MARK: SetupChoice

SetupChoice::SetupChoice(QString title, std::function<bool()> isSelected,
                         std::function<void()> select, Picture picture, AnimationClock& clock,
                         QGraphicsItem* parent)
    : SetupControl(parent)
    , m_title(std::move(title))
    , m_isSelected(std::move(isSelected))
    , m_select(std::move(select))
    , m_picture(std::move(picture))
    , m_selection(0, clock) {
    setAcceptedMouseButtons(Qt::LeftButton);
    // Sets the starting state without animation, so a card that is already selected doesn't fade
    // in when its page appears. The first run of the follower below then finds the target in
    // place.
    m_selection.set(m_isSelected() ? 1 : 0);
    AccessibleItem::declare(this, QAccessible::Button)
        .name(m_title)
        .selected([this] { return m_isSelected(); })
        .ignoresChildren()
        .onPress([this] { click(); });
    // The fill, border and caption cross-fade whenever the selection moves.
    followWhileAlive(this, [this] {
        const double target = m_isSelected() ? 1 : 0;
        // Only the selection read above should cause another run; what the animation reads and
        // writes is kept out of the observation. Comparing with the target, not the current value,
        // keeps a repeated run from restarting a fade under way.
        withoutObservationTracking([&] {
            if (target != m_selection.target()) m_selection.set(target, Animation::easeInOut(0.18));
        });
    });
}

void SetupChoice::setSize(QSizeF size) {
    if (size == m_size) return;
    prepareGeometryChange();
    m_size = size;
    invalidateLayout();
}

QString SetupChoice::shownTitle() const {
    // Leaves 6 free on either side. The selected caption is bolder and so wider, which means a
    // title can be cut when selected and whole when not.
    return elidedText(titleStyle(isSelected()), m_title, m_size.width() - 12);
}

void SetupChoice::click() {
    if (m_select) m_select();
}

QRectF SetupChoice::layout() {
    return QRectF(QPointF(), m_size);
}

void SetupChoice::draw(QPainter& painter) {
    const double s = selection();
    const QRectF rect(QPointF(), m_size);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(card, SystemColors::white(fillOpacity(s)));
    if (const double border = borderOpacity(s); border > 0) {
        QPainterPath inner;
        // Moved in by half the 1.5 stroke, so the border stays within the card's edge.
        inner.addRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius - 0.75,
                             cornerRadius - 0.75);
        painter.strokePath(inner, QPen(SystemColors::white(border), 1.5));
    }
    const QRectF pictureRect(0, verticalPadding, m_size.width(), pictureHeight);
    if (m_picture) {
        // The picture is painted by the owner's function, which may change pen, brush or
        // transform; none of that may reach the caption.
        painter.save();
        m_picture(painter, pictureRect);
        painter.restore();
    }
    const bool selected = isSelected();
    // The weight switches at once with the selection, while the opacities glide with the
    // animation.
    const TextStyle style = titleStyle(selected);
    const QString shown = shownTitle();
    // The caption's box is 15 high, so its centre lies at 10 + 28 + 7 + 7.5 = 52.5, in line with
    // the 70 that height() returns.
    drawTextLine(painter, style, SystemColors::white(titleOpacity(s)),
                 (m_size.width() - style.width(shown)) / 2, pictureRect.bottom() + spacing + 7.5,
                 shown);
    if (showsFocusRing()) setup_keys::drawFocusRing(painter, rect, cornerRadius);
}

// A card that is already selected takes the press too and calls `select` again.
bool SetupChoice::pressByKey() {
    click();
    return true;
}

void SetupChoice::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Accepting the press makes this item the mouse grabber; without that the release, which does
    // the selecting, would not arrive.
    event->accept();
}

void SetupChoice::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // The whole rounded card counts, its transparent parts too.
    QPainterPath card;
    card.addRoundedRect(QRectF(QPointF(), m_size), cornerRadius, cornerRadius);
    if (card.contains(event->pos())) click();
}

// MARK: SetupSwitchRow

SetupSwitchRow::SetupSwitchRow(QString title, std::function<bool()> isOn,
                               std::function<void(bool)> setOn, QGraphicsItem* parent)
    : SetupControl(parent)
    , m_title(std::move(title))
    , m_isOn(std::move(isOn))
    , m_setOn(std::move(setOn))
    , m_target(new ClickTarget([this] { toggle(); }, this)) {
    // One switch, named by its title.
    AccessibleItem::declare(this, QAccessible::CheckBox)
        .name(m_title)
        .checked([this] { return m_isOn(); })
        .ignoresChildren()
        .onToggle([this] { toggle(); });
}

void SetupSwitchRow::setWidth(double width) {
    if (width == m_width) return;
    prepareGeometryChange();
    m_width = width;
    invalidateLayout();
}

QRectF SetupSwitchRow::switchRect() const {
    // In a row 300 wide the switch starts at 300 - 12 - 26 = 262 and, 15 high in a row of 30, at
    // 7.5 from the top.
    return QRectF(m_width - padding - switchSize.width(), (height - switchSize.height()) / 2,
                  switchSize.width(), switchSize.height());
}

void SetupSwitchRow::toggle() {
    // Passes on the opposite of the value as it is now. Nothing is stored here, so if the setter
    // leaves the value alone the switch stays where it was.
    if (m_setOn) m_setOn(!m_isOn());
}

QRectF SetupSwitchRow::layout() {
    // The clickable area reaches 4 past the switch on each side, 34 by 23 in all; the title is not
    // part of it.
    m_target->setRect(switchRect().adjusted(-4, -4, 4, 4));
    return QRectF(0, 0, m_width, height);
}

void SetupSwitchRow::draw(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath row;
    row.addRoundedRect(QRectF(0, 0, m_width, height), cornerRadius, cornerRadius);
    painter.fillPath(row, SystemColors::white(0.06));
    const TextStyle style = titleStyle();
    drawTextLine(painter, style, Qt::white, padding, height / 2,
                 elidedText(style, m_title, m_width - 2 * padding - switchSize.width() - 8));
    // The title above gives up both paddings, the switch and a gap of 8, which leaves it 242 of a
    // 300 wide row.
    const bool on = isOn();
    const QRectF track = switchRect();
    painter.fillPath(capsule(track), on ? SystemColors::green() : SystemColors::white(0.2));
    const double knob = track.height() - 2;
    // The knob is 13 across with 1 of track around it. In a 300 wide row its left edge moves from
    // 263 when off to 274 when on.
    const double x = on ? track.right() - 1 - knob : track.left() + 1;
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(x, track.top() + 1, knob, knob));
    if (showsFocusRing()) {
        // Around the switch, a little apart from it.
        const QRectF ring = track.adjusted(-5, -5, 5, 5);
        // The ring is drawn inward from a rectangle 5 outside the track and is 4 wide, which
        // leaves a gap of 1 around the switch.
        setup_keys::drawFocusRing(painter, ring, ring.height() / 2, 4);
    }
}

bool SetupSwitchRow::pressByKey() {
    toggle();
    return true;
}

} // namespace velmora
