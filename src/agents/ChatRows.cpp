/*
 * Builds the graphics items for the entries of a chat and hides their classes behind three factory
 * functions. A row takes its content once, in its constructor; setWidth then computes its bounds
 * and the places of its parts, which paint only reads, so a row needs a width before it is placed
 * or shown. Rows with wrapping text hold a ChatText, which wraps, measures and clips it, while the
 * one-line rows draw their text themselves. Rows come back without a parent, and the caller has to
 * give them one.
 */
#include "agents/ChatRows.h"

#include "agents/AgentViewStyle.h"
#include "agents/AnswerMarkdown.h"
#include "platform/UrlOpener.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace velmora {

namespace {

constexpr double minimumLead = 60;

// Pixel sizes are whole numbers, so 11.5 becomes 12 and 10.5 becomes 11. The floor of 1 is there
// because Qt rejects a pixel size of zero or less.
QFont pixelFont(double size, QFont::Weight weight = QFont::Normal, bool fixed = false) {
    QFont font = fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(std::max(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

QColor orange() {
    return QColor(255, 149, 0);
}

// The height of the first `maxLines` lines of a laid-out document.
double cutHeight(QTextDocument& document, int maxLines) {
    int lines = 0;
    double bottom = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            // Reached only when there is a line beyond the limit: with maxLines 2, the third line
            // finds the count at 2 and the bottom of the second is returned. A text of exactly two
            // lines runs through to the end instead.
            if (lines++ == maxLines) return std::ceil(bottom);
            const QTextLine line = layout->lineAt(i);
            // A line's y counts from its block, so the block's top is added to get a position in
            // the document.
            bottom = blockRect.top() + line.y() + line.height();
        }
    }
    return std::ceil(bottom + document.documentMargin());
}

// The user's text, right-aligned in a bubble, never closer than 60 points to the left.
class UserRow final : public ChatRow {
public:
    explicit UserRow(const QString& text)
        : m_text(new ChatText(6, this)) {
        // Set as plain text, so Markdown marks in a prompt show as typed.
        m_text->text()->setPlainText(text);
        m_text->text()->setFont(pixelFont(12));
        m_text->text()->setDefaultTextColor(Qt::white);
        AccessibleItem::declare(this, QAccessible::StaticText).name(text).ignoresChildren();
    }
    void setWidth(double width) override {
        // The scene has to hear of a change before the bounds move, or its index keeps the old
        // rectangle. The same holds for setWidth in the other rows.
        prepareGeometryChange();
        // The 20 is the bubble's padding, 10 on either side. At width 300 the room is 220; a text
        // 100 wide gets a bubble of 120 starting at 180, with the text at 190.
        const double room = std::max(0.0, width - minimumLead - 20);
        m_text->setWidth(room);
        // Has to follow the call above, because wrapping changes the natural width.
        const double bubbleWidth = std::min(room, m_text->naturalWidth()) + 20;
        const double height = m_text->boundingRect().height() + 12;
        m_bubble = QRectF(width - bubbleWidth, 0, bubbleWidth, height);
        m_text->setPos(m_bubble.left() + 10, 6);
        m_bounds = QRectF(0, 0, width, height);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(whiteAt(0.13));
        painter->drawRoundedRect(m_bubble, 12, 12);
    }

private:
    ChatText* m_text;
    QRectF m_bubble;
};

// An answer: inline Markdown, links opened only on a click and only for safe schemes.
class AnswerRow final : public ChatRow {
public:
    AnswerRow(const QString& text, UrlOpener& opener)
        : m_text(new ChatText(12, this)) {
        QGraphicsTextItem* item = m_text->text();
        item->setDefaultTextColor(whiteAt(0.88));
        item->setFont(pixelFont(12));
        AnswerMarkdown::fill(*item->document(), text, answerFormat());
        // With this off, a click on a link emits linkActivated instead of opening the URL, so it
        // passes through the scheme check below.
        item->setOpenExternalLinks(false);
        // Replaces the flags ChatText set, which allow selection but leave links dead.
        item->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // The opener is captured by reference and must outlive the row. The connection itself ends
        // with the text item.
        QObject::connect(item, &QGraphicsTextItem::linkActivated, item,
                         [&opener](const QString& link) {
                             const QUrl url(link);
                             if (AnswerMarkdown::mayOpen(url)) opener.open(url);
                         });
        // Read as the words shown, without the Markdown's marks.
        AccessibleItem::declare(this, QAccessible::StaticText)
            .name(item->document()->toPlainText())
            .ignoresChildren();
    }
    void setWidth(double width) override {
        prepareGeometryChange();
        m_text->setWidth(width);
        m_bounds = QRectF(0, 0, width, m_text->boundingRect().height());
    }
    // Nothing to draw here: the text item is a child and paints itself.
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    ChatText* m_text;
};

// A tool line: the terminal symbol and the line in monospace, cut with an ellipsis.
class ToolRow final : public ChatRow {
public:
    explicit ToolRow(QString text)
        : m_line(std::move(text)) {
        AccessibleItem::declare(this, QAccessible::StaticText).name(m_line);
    }
    void setWidth(double width) override {
        prepareGeometryChange();
        // The height is fixed because the line is never wrapped; paint shortens it to fit the
        // width.
        m_bounds = QRectF(0, 0, width, 14);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QColor colour = whiteAt(0.4);
        Symbols::shared().draw(*painter, QStringLiteral("terminal"), QPointF(4.25, 7),
                               SymbolStyle(8.5, QFont::DemiBold, colour));
        const QFont font = pixelFont(10.5, QFont::Normal, true);
        const QFontMetricsF metrics(font);
        const double x = 8.5 + 5;
        painter->setFont(font);
        painter->setPen(colour);
        // Centres the text on y 7, the middle of the row: with ascent 10 and descent 2 the
        // baseline is at 11, and the text spans 1 to 13.
        painter->drawText(QPointF(x, 7 + (metrics.ascent() - metrics.descent()) / 2),
                          metrics.elidedText(m_line, Qt::ElideRight, m_bounds.width() - x));
    }

private:
    QString m_line;
};

// "Stopped", centred across the width.
class StoppedRow final : public ChatRow {
public:
    StoppedRow() { AccessibleItem::declare(this, QAccessible::StaticText).name("Stopped"); }
    void setWidth(double width) override {
        prepareGeometryChange();
        m_bounds = QRectF(0, 0, width, 14);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const TextStyle style{10.5, QFont::DemiBold, false};
        const QString text = QStringLiteral("Stopped");
        painter->setPen(whiteAt(0.4));
        style.draw(*painter,
                   QPointF((m_bounds.width() - style.width(text)) / 2,
                           7 + (style.ascent() - style.descent()) / 2),
                   text);
    }
};

class WaitingRow final : public ChatRow {
public:
    explicit WaitingRow(const QString& text)
        : m_text(new ChatText(2, this)) {
        m_text->text()->setPlainText(text);
        m_text->text()->setFont(pixelFont(11.5, QFont::DemiBold));
        m_text->text()->setDefaultTextColor(orange());
        // Leaves room for the symbol, 11.5 wide, and a gap of 5. setWidth takes this x off the
        // width, so at 300 the text gets 283.5.
        m_text->setPos(11.5 + 5, 0);
        AccessibleItem::declare(this, QAccessible::StaticText).name(text).ignoresChildren();
    }
    void setWidth(double width) override {
        prepareGeometryChange();
        m_text->setWidth(std::max(0.0, width - m_text->x()));
        m_bounds = QRectF(0, 0, width, m_text->boundingRect().height());
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        // The height of the symbol's centre is fixed, so it stays beside the first line when the
        // text wraps to a second.
        Symbols::shared().draw(*painter, QStringLiteral("hand.raised.fill"), QPointF(5.75, 9),
                               SymbolStyle(11.5, QFont::DemiBold, orange()));
    }

private:
    ChatText* m_text;
};

// The cross beside a queued prompt.
class CancelButton final : public QGraphicsObject {
public:
    explicit CancelButton(std::function<void()> action, QGraphicsItem* parent)
        : QGraphicsObject(parent)
        , m_action(std::move(action)) {
        setToolTip(QStringLiteral("Take it back to edit"));
        setAcceptedMouseButtons(Qt::LeftButton);
        setCursor(Qt::PointingHandCursor);
        AccessibleItem::declare(this, QAccessible::Button)
            .name(QStringLiteral("Take it back to edit"))
            .onPress([this] {
                if (m_action) m_action();
            });
    }
    QRectF boundingRect() const override { return QRectF(0, 0, 16, 16); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        Symbols::shared().draw(*painter, QStringLiteral("xmark.circle.fill"), QPointF(8, 8),
                               SymbolStyle(12, QFont::Normal, whiteAt(0.5)));
    }

protected:
    // Accepting the press makes this item the mouse grabber; without it the release would not
    // arrive here.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override {
        // Letting go outside the cross does nothing. If the action leads ChatView to drop the row,
        // deleteLater keeps the button alive until this handler has returned.
        if (boundingRect().contains(event->pos()) && m_action) m_action();
    }

private:
    std::function<void()> m_action;
};

class QueuedRow final : public ChatRow {
public:
    QueuedRow(const QString& text, std::function<void()> onCancel)
        : m_text(new ChatText(4, this))
        , m_cancel(new CancelButton(std::move(onCancel), this)) {
        m_text->text()->setPlainText(text);
        m_text->text()->setFont(pixelFont(12));
        m_text->text()->setDefaultTextColor(whiteAt(0.8));
        // The prompt with its note; the cross stays a button of its own.
        AccessibleItem::declare(this, QAccessible::Grouping)
            .name(text)
            .description(labelText());
    }
    void setWidth(double width) override {
        prepareGeometryChange();
        const double buttonWidth = m_cancel->boundingRect().width();
        // Takes off the left gap, the 6 between bubble and cross, the cross and the padding: at
        // width 300 that is 300 - 60 - 6 - 16 - 20 = 198.
        const double room = std::max(0.0, width - minimumLead - 6 - buttonWidth - 20);
        m_text->setWidth(room);
        // The note's text plus the clock symbol, 9.5 wide, and the gap of 4 between them; paint
        // places the clock by the same numbers.
        const double labelWidth = label().width(labelText()) + 9.5 + 4;
        // The bubble is at least as wide as the note, even around a short prompt, but never wider
        // than the room.
        const double inner = std::min(room, std::max(m_text->naturalWidth(), labelWidth));
        // Below the text come a gap of 3 and 12 for the note; the last 12 is the padding, 6 above
        // and 6 below.
        const double height = m_text->boundingRect().height() + 3 + 12 + 12;
        m_bubble = QRectF(width - buttonWidth - 6 - inner - 20, 0, inner + 20, height);
        // Right-aligned: where the note is wider than the prompt, the spare width falls to the
        // left of the text.
        m_text->setPos(m_bubble.right() - 10 - std::min(room, m_text->naturalWidth()), 6);
        m_cancel->setPos(width - buttonWidth, 0);
        m_bounds = QRectF(0, 0, width, height);
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->setRenderHint(QPainter::Antialiasing);
        QPen dashed(whiteAt(0.3), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dashes are measured in pen widths; the pen is 1 wide, so this is 4 drawn and 3 left out.
        dashed.setDashPattern({4, 3});
        dashed.setMiterLimit(10);
        painter->setPen(dashed);
        painter->setBrush(Qt::NoBrush);
        // A stroke lies half on each side of its path. Moving the path in by 0.5 keeps the line
        // inside the bubble, and the radius shrinks from 12 to 11.5 with it.
        painter->drawRoundedRect(m_bubble.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
        // The note under the text, right-aligned in the bubble.
        const TextStyle style = label();
        const double right = m_bubble.right() - 10;
        const double baseline = m_bubble.bottom() - 6 - style.descent();
        const double textLeft = right - style.width(labelText());
        painter->setPen(whiteAt(0.45));
        style.draw(*painter, QPointF(textLeft, baseline), labelText());
        Symbols::shared().draw(*painter, QStringLiteral("clock"),
                               QPointF(textLeft - 4 - 4.75, baseline - style.ascent() / 2 + 0.5),
                               SymbolStyle(9.5, QFont::DemiBold, whiteAt(0.45)));
    }

private:
    // Used for measuring in setWidth and for drawing in paint, so the two agree.
    static TextStyle label() { return TextStyle{9.5, QFont::DemiBold, false}; }
    static QString labelText() { return QStringLiteral("Goes in when this turn ends"); }

    ChatText* m_text;
    CancelButton* m_cancel;
    QRectF m_bubble;
};

} // namespace

// The runs of an answer carry this format themselves, so the font and colour here are what the
// reader sees; AnswerRow sets the same values on its text item.
QTextCharFormat answerFormat() {
    QTextCharFormat format;
    format.setFont(pixelFont(12));
    format.setForeground(whiteAt(0.88));
    return format;
}

ChatText::ChatText(int maxLines, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_maxLines(maxLines)
    , m_text(new QGraphicsTextItem(this)) {
    // The text item still draws the whole document; this clip to the shorter bounds is what hides
    // the lines past the limit.
    setFlag(ItemClipsChildrenToShape);
    m_text->document()->setDocumentMargin(0);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ChatText::setWidth(double width) {
    prepareGeometryChange();
    // Drops the wrap of an earlier call first, so that the ideal width below is that of the
    // unwrapped text. A text that fits stays unwrapped and keeps its own width.
    m_text->setTextWidth(-1);
    if (m_text->document()->idealWidth() > width) m_text->setTextWidth(width);
    m_text->document()->documentLayout(); // lays the text out before it is measured
    const double height = cutHeight(*m_text->document(), m_maxLines);
    m_bounds = QRectF(0, 0, std::min(width, m_text->boundingRect().width()), height);
}

double ChatText::naturalWidth() const {
    // Rounded up, so that a bubble sized by it is not a fraction too narrow. After a wrap this is
    // the widest wrapped line.
    return std::ceil(m_text->document()->idealWidth());
}

// The caller owns the row. Only an answer uses the opener, and it keeps the reference.
ChatRow* makeChatRow(const AgentChatMessage& message, UrlOpener& opener) {
    switch (message.role) {
    case AgentChatMessage::Role::user:
        return new UserRow(message.text);
    case AgentChatMessage::Role::assistant:
        return new AnswerRow(message.text, opener);
    case AgentChatMessage::Role::tool:
        return new ToolRow(message.text);
    case AgentChatMessage::Role::interrupted:
        return new StoppedRow;
    }
    // Reached only by a value that matches none of the cases above.
    return new StoppedRow;
}

ChatRow* makeWaitingRow(const QString& text) {
    return new WaitingRow(text);
}

// An empty onCancel is allowed: the cross still shows but does nothing.
ChatRow* makeQueuedRow(const QString& text, std::function<void()> onCancel) {
    return new QueuedRow(text, std::move(onCancel));
}

} // namespace velmora
