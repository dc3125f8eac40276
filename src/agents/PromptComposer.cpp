#include "agents/PromptComposer.h"

#include "agents/AgentViewStyle.h"
#include "agents/ClickTarget.h"
#include "agents/PromptField.h"
#include "core/ObservationLoop.h"
#include "ui/AccessibleItem.h"
#include "ui/ColorMix.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QFontMetricsF>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOptionGraphicsItem>
#include <QtMath>

#include <algorithm>

namespace velmora {

namespace {

constexpr double leading = 12, trailing = 5, vertical = 5, gap = 8;
constexpr double button = 22;
constexpr double radius = 16;
const TextStyle confirmationStyle{10.5, QFont::Medium, false};

// The field's container. Its caret is drawn by inverting what lies beneath: drawn
// straight onto the page (full opacity, no scaling) that is the plate, a light caret.
// Otherwise (the field fading in with its conversation, a transition's layer) Qt would
// draw the field through a transparent picture of its own, where the inverted caret is
// colour without coverage that wraps over into pixels of none, and a window without a
// compositor showed the desktop through them. There the field is drawn into a picture
// of ours, in the device's pixels, whose such pixels are made as opaque as their
// brightest channel (a white caret) before the picture is drawn.
// A blurring transition draws the page, shrunk, into a picture of only the part that
// shows; what cannot show is left out.
class FieldProxy final : public QGraphicsProxyWidget {
public:
    using QGraphicsProxyWidget::QGraphicsProxyWidget;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override {
        QWidget* field = widget();
        if (!field || qFuzzyIsNull(painter->opacity())) return;
        if (painter->opacity() >= 1.0 && !painter->worldTransform().isScaling()) {
            QGraphicsProxyWidget::paint(painter, option, nullptr);
            return;
        }
        const QRect exposed = (option->exposedRect & rect()).toAlignedRect();
        // The part of the device the field covers, in its pixels.
        const QTransform world = painter->worldTransform();
        const QPaintDevice* device = painter->device();
        const qreal ratio = device->devicePixelRatio();
        const QRectF covered = world.mapRect(QRectF(exposed));
        const QRect pixels =
            QRectF(covered.topLeft() * ratio, covered.size() * ratio).toAlignedRect() &
            QRect(0, 0, qCeil(device->width() * ratio), qCeil(device->height() * ratio));
        if (pixels.isEmpty()) return;
        QImage picture(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        const QPointF origin = QPointF(pixels.topLeft()) / ratio;
        {
            QPainter fieldPainter(&picture);
            fieldPainter.setRenderHints(painter->renderHints());
            fieldPainter.setWorldTransform(world *
                                           QTransform::fromTranslate(-origin.x(), -origin.y()));
            field->render(&fieldPainter, exposed.topLeft(), QRegion(exposed));
        }
        coverInvertedPixels(picture);
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawImage(origin, picture);
        painter->restore();
    }

    // Pixels whose colour exceeds their coverage take the coverage of their brightest
    // channel.
    static void coverInvertedPixels(QImage& picture) {
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = line[x];
                const int cover = std::max({qAlpha(p), qRed(p), qGreen(p), qBlue(p)});
                if (cover != qAlpha(p)) line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), cover);
            }
        }
    }
};

} // namespace

PromptComposer::PromptComposer(AgentMonitor& agents, const QString& key, QGraphicsItem* parent,
                               AnimationClock& clock)
    : ObservedItem(parent)
    , m_agents(agents)
    , m_key(key)
    , m_confirmationOpacity(0, clock)
    , m_focusLook(0, clock)
    , m_field(new PromptField)
    , m_proxy(new FieldProxy(this)) {
    m_proxy->setWidget(m_field);
    m_sendTarget = new ClickTarget(
        [this] {
            if (isSendEnabled() && onSend) onSend();
        },
        this);
    m_field->onSubmit = [this] {
        if (onSend) onSend();
    };
    m_field->onEscape = [this] { clearFocus(); };
    m_field->onFocusChanged = [this](bool focused) { focusChanged(focused); };
    QObject::connect(m_field, &QPlainTextEdit::textChanged, m_field, [this] {
        if (m_writing) return;
        const QString text = m_field->toPlainText();
        m_agents.drafts.edit([&](std::map<QString, QString>& drafts) { drafts[m_key] = text; });
    });
    QObject::connect(m_field->document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, m_field,
                     [this] { m_lines.set(shownLines(m_field->lineCount())); });
    // The field reads as its placeholder with the draft as its value, and takes the focus
    // on request; the send button is disabled while there is nothing to send.
    AccessibleItem::declare(m_proxy, QAccessible::EditableText)
        .name([this] { return placeholder(m_agent.get(), m_isHeld.get()); })
        .value([this] { return draft(); })
        .action(QAccessibleActionInterface::setFocusAction(), [this] { focusField(); });
    AccessibleItem::declare(m_sendTarget, QAccessible::Button)
        .name([this] { return sendHelp(m_isHeld.get(), m_isWorking.get()); })
        .disabled([this] { return !isSendEnabled(); })
        .onPress([this] { m_sendTarget->click(); });
    m_confirmationArea = new AccessibleArea(this);
    AccessibleItem::declare(m_confirmationArea, QAccessible::StaticText)
        .name([this] { return m_confirmation.get(); })
        .hidden([this] { return m_confirmation.get().isEmpty(); });
    // The store's draft is the field's text, kept in step between paints.
    keepObserving([guard = QPointer<PromptComposer>(this)] {
        if (guard) guard->syncField();
    });
}

PromptComposer::~PromptComposer() {
    // The field goes with its proxy; it must not report a focus change on the way out.
    m_field->onFocusChanged = nullptr;
}

QString PromptComposer::placeholder(CodingAgent agent, bool isHeld) {
    if (isHeld) return shortName(agent) + QStringLiteral(" is waiting for this prompt\u2026");
    return QStringLiteral("Next prompt, sent when ") + shortName(agent) +
           QStringLiteral(" is done");
}

QString PromptComposer::sendSymbol(bool isHeld, bool isWorking) {
    return isHeld || !isWorking ? QStringLiteral("arrow.up") : QStringLiteral("text.badge.plus");
}

QString PromptComposer::sendHelp(bool isHeld, bool isWorking) {
    return isHeld || !isWorking ? QStringLiteral("Send")
                                : QStringLiteral("Queue it for when this turn ends");
}

QColor PromptComposer::borderColour(CodingAgent agent, bool isHeld, bool isFocused) {
    if (isHeld) {
        QColor c = agentColour(agent);
        c.setAlphaF(0.8f);
        return c;
    }
    return whiteAt(isFocused ? 0.18 : 0.06);
}

bool PromptComposer::hasText(const QString& draft) {
    return !draft.trimmed().isEmpty();
}

QString PromptComposer::draft() const {
    const std::map<QString, QString>& drafts = m_agents.drafts.get();
    const auto found = drafts.find(m_key);
    return found == drafts.end() ? QString() : found->second;
}

void PromptComposer::setSession(const AgentMonitor::Session& session, bool isHeld, bool isWorking) {
    m_agent.set(session.agent);
    m_isHeld.set(isHeld);
    m_isWorking.set(isWorking);
    m_field->setPlaceholderText(placeholder(session.agent, isHeld));
}

void PromptComposer::setWidth(double width) {
    m_width.set(width);
}

void PromptComposer::setConfirmation(const QString& text) {
    // The line enters and leaves by fading; a new text in a shown line just replaces it.
    const Animation fade = Animation::easeInOut();
    if (text.isEmpty()) {
        if (m_confirmation.peek().isEmpty() || m_confirmationOpacity.target() == 0) return;
        const int change = ++m_confirmationChanges;
        m_confirmationOpacity.set(0, fade, [this, change] {
            if (change == m_confirmationChanges) m_confirmation.set(QString());
        });
        return;
    }
    ++m_confirmationChanges;
    if (m_confirmation.peek().isEmpty()) m_confirmationOpacity.set(0);
    m_confirmation.set(text);
    m_confirmationOpacity.set(1, fade);
}

bool PromptComposer::hasFocus() const {
    return m_isFocused.peek();
}

void PromptComposer::focusField() {
    m_proxy->setFocus(Qt::OtherFocusReason);
    m_field->setFocus(Qt::OtherFocusReason);
    focusChanged(m_field->hasFocus());
}

void PromptComposer::clearFocus() {
    // The proxy first: losing the scene's focus, it tells the field, whose caret then stops.
    // A field that gives up its focus itself is never told (its window forgets it before
    // asking), and would blink on while the keys go nowhere.
    m_proxy->clearFocus();
    m_field->clearFocus();
    // The composer's own state follows even when neither had the focus to lose.
    focusChanged(false);
}

void PromptComposer::focusChanged(bool focused) {
    if (!m_isFocused.set(focused)) return;
    m_focusLook.set(focused ? 1 : 0, Animation::easeOut(0.15));
    if (onFocusChanged) onFocusChanged(focused);
}

void PromptComposer::syncField() {
    // The store's draft is the field's text; an outside change (a send that took it, a
    // queued prompt taken back) replaces what the field shows.
    const QString text = draft();
    if (m_field->toPlainText() == text) return;
    m_writing = true;
    m_field->setPlainText(text);
    m_field->moveCursor(QTextCursor::End);
    m_writing = false;
}

double PromptComposer::fieldHeight() const {
    return m_lines.get() * QFontMetricsF(m_field->font()).lineSpacing();
}

QRectF PromptComposer::sendButtonRect() const {
    const QRectF bounds = boundingRect();
    const double rowHeight = vertical + std::max(fieldHeight(), button) + vertical;
    return QRectF(bounds.width() - trailing - button, rowHeight - vertical - button, button,
                  button);
}

QRectF PromptComposer::layout() {
    const bool held = m_isHeld.get(), working = m_isWorking.get();
    const double width = m_width.get();
    const double fieldWidth = std::max(0.0, width - leading - gap - button - trailing);
    const double field = fieldHeight();
    const double content = std::max(field, button);
    const double rowHeight = vertical + content + vertical;
    m_proxy->setGeometry(QRectF(leading, vertical + content - field, fieldWidth, field));
    m_sendTarget->setRect(
        QRectF(width - trailing - button, rowHeight - vertical - button, button, button));
    m_sendTarget->setToolTip(sendHelp(held, working));
    const double confirmation =
        m_confirmation.get().isEmpty()
            ? 0
            : 4 + std::ceil(confirmationStyle.ascent() + confirmationStyle.descent());
    m_confirmationArea->setRect(
        QRectF(2, rowHeight + 4, width - 2, std::max(0.0, confirmation - 4)));
    return QRectF(0, 0, width, rowHeight + confirmation);
}

void PromptComposer::draw(QPainter& painter) {
    const bool held = m_isHeld.get();
    const double focus = std::clamp(m_focusLook.value(), 0.0, 1.0);
    const CodingAgent agent = m_agent.get();
    const double rowHeight = vertical + std::max(fieldHeight(), button) + vertical;
    const QRectF row(0, 0, boundingRect().width(), rowHeight);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAt(0.07 + (0.12 - 0.07) * focus));
    painter.drawRoundedRect(row, radius, radius);
    painter.setPen(QPen(
        mixOklab(borderColour(agent, held, false), borderColour(agent, held, true), focus), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    const bool text = hasText(draft());
    const QRectF send = sendButtonRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(text ? agentColour(agent) : whiteAt(0.12));
    painter.drawEllipse(send);
    Symbols::shared().draw(painter, sendSymbol(held, m_isWorking.get()), send.center(),
                           SymbolStyle(11, QFont::Bold, text ? QColor(Qt::black) : whiteAt(0.4)));

    if (const QString line = m_confirmation.get(); !line.isEmpty()) {
        painter.setOpacity(painter.opacity() * std::clamp(m_confirmationOpacity.value(), 0.0, 1.0));
        painter.setPen(whiteAt(0.5));
        confirmationStyle.draw(painter, QPointF(2, rowHeight + 4 + confirmationStyle.ascent()),
                               line);
    }
}

void PromptComposer::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // A click on the plate puts the caret in the field.
    event->accept();
    focusField();
}

void PromptComposer::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    event->accept();
}

} // namespace velmora
