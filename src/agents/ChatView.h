// The selected session's conversation: its chat rows (or, before the transcript gave
// any, its prompt and answer), the question it waits on, the prompt queued for the next
// turn, scrolled to the newest. The top 6 % of the view fades out.
#pragma once

#include "agents/AgentMonitor.h"
#include "ui/AnimatedValue.h"

#include <QGraphicsObject>

#include <functional>
#include <map>

namespace velmora {

class ChatRow;
struct AgentViewEnvironment;

class ChatView final : public QGraphicsObject {
public:
    ChatView(AgentMonitor::Session session, std::function<void()> onCancelQueued,
             const AgentViewEnvironment& environment, QGraphicsItem* parent = nullptr);
    ~ChatView() override;

    void setSession(const AgentMonitor::Session& session);
    void setSize(QSizeF size);

    // How far the content is scrolled and how far it can be.
    double scrollOffset() const { return m_offset.value(); }
    double maxOffset() const;
    double contentHeight() const { return m_contentHeight; }
    // The rows in order, for tests and the page.
    const std::vector<ChatRow*>& rows() const { return m_order; }

    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

protected:
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void rebuild(const AgentMonitor::Session& session);
    void relayout();
    void scrollToEnd(bool animated);

    const AgentViewEnvironment& m_environment;
    std::function<void()> m_onCancelQueued;
    std::optional<AgentMonitor::Session> m_session;
    QSizeF m_size;
    QGraphicsObject* m_content;
    struct MessageRow {
        AgentChatMessage message;
        ChatRow* row = nullptr;
    };
    std::map<int, MessageRow> m_messageRows;
    std::vector<ChatRow*> m_order;
    double m_contentHeight = 0;
    AnimatedValue<double> m_offset;
};

} // namespace velmora
