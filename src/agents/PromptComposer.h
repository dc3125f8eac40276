// The prompt field under the selected session's conversation: a real text field of one
// to three lines (input methods and the clipboard work as in any field) in a rounded
// plate, the send button beside it and, under it, the confirmation of the last send.
// The field edits the session's draft in the store directly.
#pragma once

#include "agents/AgentMonitor.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <QColor>

#include <algorithm>

#include <functional>
#include <optional>

class QGraphicsProxyWidget;

namespace velmora {

class AccessibleArea;
class ClickTarget;
class PromptField;

class PromptComposer final : public ObservedItem {
public:
    PromptComposer(AgentMonitor& agents, const QString& key, QGraphicsItem* parent = nullptr,
                   AnimationClock& clock = AnimationClock::shared());
    ~PromptComposer() override;

    // The session this composer writes to, and how it stands now.
    void setSession(const AgentMonitor::Session& session, bool isHeld, bool isWorking);
    void setWidth(double width);
    // The confirmation shown under the field; empty for none.
    void setConfirmation(const QString& text);

    // Return in the field, or the send button.
    std::function<void()> onSend;
    // The field gained (true) or lost (false) the keyboard focus.
    std::function<void(bool)> onFocusChanged;

    bool hasFocus() const;
    void focusField();
    void clearFocus();
    PromptField* field() const { return m_field; }
    QGraphicsProxyWidget* proxy() const { return m_proxy; }
    ClickTarget* sendButton() const { return m_sendTarget; }

    static QString placeholder(CodingAgent agent, bool isHeld);
    // The send button's symbol and help: the prompt goes in now, or is queued.
    static QString sendSymbol(bool isHeld, bool isWorking);
    static QString sendHelp(bool isHeld, bool isWorking);
    static QColor borderColour(CodingAgent agent, bool isHeld, bool isFocused);
    // The draft holds more than white space.
    static bool hasText(const QString& draft);
    // The field's height for a number of laid-out lines (kept between one and three).
    static int shownLines(int lines) { return std::clamp(lines, 1, 3); }

    QString draft() const;
    QString confirmation() const { return m_confirmation.get(); }
    // The confirmation fades in and out; it keeps its text and its room while it fades.
    double confirmationOpacity() const { return m_confirmationOpacity.value(); }
    double focusLook() const { return m_focusLook.value(); }
    bool isSendEnabled() const { return hasText(draft()); }
    QRectF sendButtonRect() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void syncField();
    void focusChanged(bool focused);
    double fieldHeight() const;

    AgentMonitor& m_agents;
    QString m_key;
    Observable<CodingAgent> m_agent{CodingAgent::claude};
    Observable<bool> m_isHeld{false};
    Observable<bool> m_isWorking{false};
    Observable<bool> m_isFocused{false};
    Observable<double> m_width{300};
    Observable<int> m_lines{1};
    Observable<QString> m_confirmation;
    AnimatedValue<double> m_confirmationOpacity;
    // The field's fill and border between their unfocused (0) and focused (1) looks.
    AnimatedValue<double> m_focusLook;
    int m_confirmationChanges = 0;
    PromptField* m_field;
    QGraphicsProxyWidget* m_proxy;
    ClickTarget* m_sendTarget;
    AccessibleArea* m_confirmationArea;
    ObservationToken m_draftObservation;
    bool m_writing = false;
};

} // namespace velmora
