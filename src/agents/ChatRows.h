// The rows of the chat view: the user's bubble, an answer, a tool line, "Stopped", the
// question the agent waits on and the prompt queued for the next turn. Each lays itself
// out for a width and answers its height.
#pragma once

#include "agents/AgentChatMessage.h"

#include <QGraphicsObject>
#include <QTextCharFormat>

#include <functional>

class QGraphicsTextItem;

namespace velmora {

class UrlOpener;

class ChatRow : public QGraphicsObject {
public:
    using QGraphicsObject::QGraphicsObject;
    virtual void setWidth(double width) = 0;
    QRectF boundingRect() const override { return m_bounds; }

protected:
    QRectF m_bounds;
};

// Selectable text cut after `maxLines` lines.
class ChatText final : public QGraphicsObject {
public:
    ChatText(int maxLines, QGraphicsItem* parent = nullptr);
    QGraphicsTextItem* text() const { return m_text; }
    // Lays the text out at most `width` wide; the cut height.
    void setWidth(double width);
    // The widest line, so that a bubble can hug its text.
    double naturalWidth() const;
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    int m_maxLines;
    QGraphicsTextItem* m_text;
    QRectF m_bounds;
};

// A message of the chat by its role; the user's prompt and the fallback's prompt and
// answer are rows of the user and assistant roles.
ChatRow* makeChatRow(const AgentChatMessage& message, UrlOpener& opener);

// The question the agent waits on, in orange, at most two lines.
ChatRow* makeWaitingRow(const QString& text);

// The queued prompt in a dashed bubble with the cross that takes it back.
ChatRow* makeQueuedRow(const QString& text, std::function<void()> onCancel);

// The answer format: 12 points, white at 0.88.
QTextCharFormat answerFormat();

} // namespace velmora
