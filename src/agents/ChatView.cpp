#include "agents/ChatView.h"

#include "agents/AgentViewEnvironment.h"
#include "agents/ChatRows.h"
#include "platform/UrlOpener.h"

#include <QGraphicsEffect>
#include <QGraphicsSceneWheelEvent>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace velmora {

namespace {

constexpr double chatRowSpacing = 6;
constexpr double padding = 2;

// Fades the top of what it draws: clear at the top edge, opaque from 6 % of the height.
class TopFade final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, PadToEffectiveBoundingRect);
        if (pixmap.isNull()) return;
        {
            QPainter mask(&pixmap);
            mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            const QRect area = pixmap.rect();
            QLinearGradient fade(0, area.top(), 0, area.bottom());
            fade.setColorAt(0, Qt::transparent);
            fade.setColorAt(0.06, Qt::black);
            fade.setColorAt(1, Qt::black);
            mask.fillRect(area, fade);
        }
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }
};

// The content's holder: it only carries the rows.
class Content final : public QGraphicsObject {
public:
    using QGraphicsObject::QGraphicsObject;
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// The changes that bring the newest into view: a row more or less, a queued prompt.
bool scrollsOnChange(const AgentMonitor::Session& old, const AgentMonitor::Session& now) {
    return old.chat.size() != now.chat.size() || old.queued != now.queued;
}

} // namespace

ChatView::ChatView(AgentMonitor::Session session, std::function<void()> onCancelQueued,
                   const AgentViewEnvironment& environment, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_environment(environment)
    , m_onCancelQueued(std::move(onCancelQueued))
    , m_content(new Content(this))
    , m_offset(0, environment.animations) {
    setFlag(ItemClipsChildrenToShape);
    setGraphicsEffect(new TopFade(this));
    m_offset.onPresent = [this] { m_content->setY(-m_offset.value()); };
    rebuild(session);
    m_session = std::move(session);
}

ChatView::~ChatView() = default;

void ChatView::setSession(const AgentMonitor::Session& session) {
    if (m_session == session) return;
    const bool scrolls = !m_session || scrollsOnChange(*m_session, session);
    rebuild(session);
    m_session = session;
    if (scrolls) scrollToEnd(true);
}

void ChatView::setSize(QSizeF size) {
    if (size == m_size) return;
    const bool first = m_size.isEmpty();
    prepareGeometryChange();
    m_size = size;
    relayout();
    // Shown for the first time, the view starts at its bottom.
    if (first) scrollToEnd(false);
}

void ChatView::rebuild(const AgentMonitor::Session& session) {
    UrlOpener& opener = m_environment.urlOpener;
    std::map<int, MessageRow> messageRows;
    std::vector<ChatRow*> next;
    auto add = [&](ChatRow* row) {
        row->setParentItem(m_content);
        next.push_back(row);
    };
    if (session.chat.isEmpty()) {
        // Before the transcript gave rows: the hook's prompt and answer.
        if (session.prompt)
            add(makeChatRow({0, AgentChatMessage::Role::user, *session.prompt}, opener));
        if (session.answer)
            add(makeChatRow({0, AgentChatMessage::Role::assistant, *session.answer}, opener));
    }
    for (const AgentChatMessage& message : session.chat) {
        // A row the reader kept keeps its item (and its selection).
        const auto old = m_messageRows.find(message.id);
        ChatRow* row = old != m_messageRows.end() && old->second.message == message
                           ? old->second.row
                           : makeChatRow(message, opener);
        messageRows[message.id] = {message, row};
        add(row);
    }
    if (session.waitingFor) add(makeWaitingRow(*session.waitingFor));
    if (session.queued) add(makeQueuedRow(*session.queued, m_onCancelQueued));
    for (ChatRow* row : m_order)
        if (std::find(next.begin(), next.end(), row) == next.end()) {
            // The page may be painting: the row goes once the paint is over.
            row->hide();
            row->deleteLater();
        }
    m_messageRows = std::move(messageRows);
    m_order = std::move(next);
    relayout();
}

void ChatView::relayout() {
    double y = padding;
    for (ChatRow* row : m_order) {
        row->setWidth(m_size.width());
        row->setPos(0, y);
        y += row->boundingRect().height() + chatRowSpacing;
    }
    // The end marker: one point high, after the last row.
    m_contentHeight = y + 1 + padding;
    if (m_offset.target() > maxOffset()) m_offset.set(maxOffset());
}

double ChatView::maxOffset() const {
    return std::max(0.0, m_contentHeight - m_size.height());
}

void ChatView::scrollToEnd(bool animated) {
    m_offset.set(maxOffset(), animated ? std::optional(Animation::easeOut(0.2)) : std::nullopt);
}

void ChatView::wheelEvent(QGraphicsSceneWheelEvent* event) {
    if (event->orientation() != Qt::Vertical) return;
    const double next = std::clamp(m_offset.target() - event->delta() / 4.0, 0.0, maxOffset());
    m_offset.set(next);
    event->accept();
}

} // namespace velmora
