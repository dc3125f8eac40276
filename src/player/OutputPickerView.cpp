/*
 * Shows the audio output devices as a page of hand-drawn rows and turns a click, a wheel turn or
 * an accessible selection into a change of state. layout() sizes the page from the number of
 * devices and keeps one accessible area per row, while draw() paints the same rows; both take
 * their geometry from listTop(), listHeight() and rowFrame(). Row frames are in unscrolled content
 * coordinates, so m_offset is subtracted to show a row and added to a mouse position to find one.
 * A click and an accessible selection both end in choose().
 */
#include "player/OutputPickerView.h"

#include "ui/AccessibleItem.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QPainter>

namespace velmora {

namespace {

const TextStyle titleStyle{13, QFont::DemiBold};
const TextStyle nameStyle{13, QFont::Normal};
const TextStyle currentNameStyle{13, QFont::DemiBold};

} // namespace

OutputPickerView::OutputPickerView(AudioOutputController& outputs, std::function<void()> onClose,
                                   Scheduler& scheduler, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_outputs(outputs)
    , m_onClose(std::move(onClose))
    , m_scheduler(scheduler) {
    setAcceptedMouseButtons(Qt::LeftButton);
    m_close = new SymbolButton(
        [] {
            return SymbolButton::Look{QStringLiteral("xmark"),
                                      SymbolStyle(11, QFont::Bold, QColor::fromRgbF(1, 1, 1, 0.6)),
                                      tr("Back to the player")};
        },
        QSizeF(22, 22),
        [this] {
            // The callback may be empty, and calling an empty std::function throws.
            if (m_onClose) m_onClose();
        },
        false, this);
    m_title = new AccessibleArea(this);
    m_title->stackBefore(m_close);
    AccessibleItem::declare(m_title, QAccessible::Heading).name(tr("Audio Output"));
}

// The count is held within one to five, so an empty list still keeps the room of one row. Three
// devices give 3 * 26 + 2 * 2 = 82 points, five or more give 5 * 26 + 4 * 2 = 138.
double OutputPickerView::listHeight(std::size_t deviceCount) {
    const double c = double(std::clamp<std::size_t>(deviceCount, 1, 5));
    return rowHeight * c + rowSpacing * (c - 1);
}

QRectF OutputPickerView::closeButtonFrame() const {
    return QRectF(m_width.peek() - 22, 0, 22, 22);
}

// The first row starts at 22 + 6 = 28 and each further one 28 points lower, so row 2 starts at 84.
// The 2 points between rows belong to no row.
QRectF OutputPickerView::rowFrame(int k) const {
    return QRectF(0, listTop() + k * (rowHeight + rowSpacing), m_width.peek(), rowHeight);
}

QRectF OutputPickerView::layout() {
    const double height = listTop() + listHeight(m_outputs.devices().size());
    m_close->setPos(m_width.get() - 22, 0);
    m_title->setRect(QRectF(0, 0, m_width.get() - 30, headerHeight));
    // One element per device, selected while it is the current output; selecting one
    // chooses it as a tap does.
    const std::vector<AudioOutputDevice>& devices = m_outputs.devices();
    const double offset = m_offset.get();
    const QRectF list(0, listTop(), m_width.get(), listHeight(devices.size()));
    AccessibleArea::keep(this, m_rows, int(devices.size()), [&](AccessibleArea& area, int k) {
        // A row scrolled out of the list keeps no room on screen.
        area.setRect(rowFrame(k).translated(0, -offset).intersected(list));
        // The closures below take the device or its id by value, so they don't depend on row k
        // still holding the same device when they run.
        const AudioOutputDevice device = devices[std::size_t(k)];
        AccessibleItem::declare(&area, QAccessible::ListItem)
            .name(device.name)
            .selected([this, id = device.id] { return m_outputs.currentID() == id; })
            .onSelect([this, device] { choose(device); });
    });
    return QRectF(0, 0, m_width.get(), height);
}

void OutputPickerView::draw(QPainter& painter) {
    const double width = m_width.get();
    drawLine(painter, titleStyle, Qt::white, tr("Audio Output"), 0,
             (headerHeight - lineHeight(titleStyle)) / 2, width - 30);
    const QRectF close = closeButtonFrame();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.1)); // the tertiary fill
    painter.drawEllipse(close);                       // under the close button

    const std::vector<AudioOutputDevice>& devices = m_outputs.devices();
    const std::optional<AudioHardware::DeviceID> current = m_outputs.currentID();
    const QRectF list(0, listTop(), width, listHeight(devices.size()));
    painter.save();
    // The clip is set before the translation, so it stays on the list's place while the rows move
    // under it. Both end at restore().
    painter.setClipRect(list, Qt::IntersectClip);
    painter.translate(0, -m_offset.get());
    for (std::size_t k = 0; k < devices.size(); ++k)
        drawRow(painter, devices[k], rowFrame(int(k)), current && *current == devices[k].id);
    painter.restore();
}

void OutputPickerView::drawRow(QPainter& painter, const AudioOutputDevice& device,
                               const QRectF& frame, bool current) {
    if (current) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.16)); // the secondary fill
        painter.drawRoundedRect(frame, 7, 7);
    }
    const QColor color = QColor::fromRgbF(1, 1, 1, current ? 1.0 : 0.7);
    const double left = frame.left() + 8;
    const double right = frame.right() - 8;
    Symbols::shared().draw(painter, device.systemImage, QPointF(left + 10, frame.center().y()),
                           SymbolStyle(13, QFont::Medium, color));
    const double nameLeft = left + 20 + 10;
    // The current row gives up 21 points for the check mark. In a row 440 wide the name starts at
    // 38 and gets 432 - 38 = 394 points, or 373 when current.
    const double checkWidth = current ? 11 + 10 : 0;
    const TextStyle& style = current ? currentNameStyle : nameStyle;
    drawLine(painter, style, color, device.name, nameLeft,
             frame.center().y() - lineHeight(style) / 2, right - checkWidth - nameLeft);
    if (current)
        Symbols::shared().draw(painter, QStringLiteral("checkmark"),
                               QPointF(right - 5.5, frame.center().y()),
                               SymbolStyle(11, QFont::Bold, color));
}

void OutputPickerView::choose(const AudioOutputDevice& device) {
    m_outputs.select(device);
    // The close belongs to no view: it still comes when the picker is gone meanwhile.
    m_scheduler
        .after(seconds(closeDelay),
               [onClose = m_onClose] {
                   if (onClose) onClose();
               })
        .detach();
}

void OutputPickerView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Accepting the press makes this item the mouse grabber; without that the release, which does
    // the choosing, would not arrive.
    event->accept();
}

void OutputPickerView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    const QPointF at = event->pos();
    // A copy, unlike the reference in draw(), because choose() works on an element of it while
    // select() may change the controller's list.
    const std::vector<AudioOutputDevice> devices = m_outputs.devices();
    const QRectF list(0, listTop(), m_width.peek(), listHeight(devices.size()));
    // Tested before the offset is added: scrolled by 28, a click at y = 10 in the header would
    // otherwise become 38 and hit row 0.
    if (!list.contains(at)) return;
    const QPointF content = at + QPointF(0, m_offset.peek());
    for (std::size_t k = 0; k < devices.size(); ++k) {
        if (rowFrame(int(k)).contains(content)) {
            choose(devices[k]);
            return;
        }
    }
}

void OutputPickerView::wheelEvent(QGraphicsSceneWheelEvent* event) {
    const std::size_t count = m_outputs.devices().size();
    // The guard matters because count is unsigned, and count - 1 would wrap round for an empty
    // list.
    const double content = count * rowHeight + (count > 0 ? (count - 1) * rowSpacing : 0);
    // Seven devices need 194 points and 138 are visible, so the offset ends at 56. Up to five
    // devices leave nothing to scroll.
    const double most = std::max(0.0, content - listHeight(count));
    // A usual wheel notch of 120 moves the list by 30 points; a positive delta goes back towards
    // the top.
    m_offset.set(std::clamp(m_offset.peek() - event->delta() / 4.0, 0.0, most));
}

} // namespace velmora
