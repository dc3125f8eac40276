// The agents page of the open notch: the sessions in a column on the left (from two
// sessions on), and on the right the selected session's header, its conversation and,
// while the agent can take a prompt, the prompt composer. With no session it shows the
// empty state.
//
// The page reads the store through observation and changes it only through the store's
// operations: dismiss() from the row menu, the draft and the prompt operations through
// the composer. The field's focus is the store's `composing` and keeps the notch open.
#pragma once

#include "agents/AgentMonitor.h"
#include "agents/AgentTimeline.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <QPointer>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace velmora {

class AccessibleArea;
class AgentIcon;
class ChatView;
class NotchViewModel;
class PromptComposer;
class SessionRow;
class SessionStatus;
struct AgentViewEnvironment;

class AgentsPageView final : public ObservedItem {
public:
    static constexpr double height = 300;
    static constexpr double emptyHeight = 76;
    static constexpr double columnWidth = 164;

    struct Delivery {
        QString session;
        AgentMonitor::Delivery kind;
        bool operator==(const Delivery&) const = default;
    };

    // An item of a row's context menu.
    struct MenuItem {
        enum class Action { open, showInFinder, copyPath, remove };
        Action action;
        QString title;
        bool dividerBefore = false;
        bool operator==(const MenuItem&) const = default;
    };

    AgentsPageView(AgentMonitor& agents, NotchViewModel& model,
                   const AgentViewEnvironment& environment, QGraphicsItem* parent = nullptr);
    ~AgentsPageView() override;

    // The page takes the width the notch gives it.
    void setWidth(double width);

    // The session shown: the one chosen, else the first of the list.
    static std::optional<AgentMonitor::Session>
    selected(const QList<AgentMonitor::Session>& sessions,
             const std::optional<QString>& selectedID);
    // A row's menu: open the app (when installed), show and copy the folder (when there is
    // one), and remove (when the session neither works nor waits for the user).
    static QList<MenuItem> menu(const AgentMonitor::Session& session,
                                const std::optional<QUrl>& appURL, const QDateTime& now);
    // The confirmation under the field after a send.
    static QString said(AgentMonitor::Delivery kind, CodingAgent agent);

    // Actions of the page, as its controls run them.
    void tap(const QString& sessionID);
    void perform(MenuItem::Action action, const AgentMonitor::Session& session);
    void open(const AgentMonitor::Session& session);
    void send(const AgentMonitor::Session& session);
    void setPromptFocused(bool focused);

    std::optional<QString> selectedID() const { return m_selectedID.get(); }
    bool isPromptFocused() const { return m_isPromptFocused; }
    std::optional<Delivery> delivery() const { return m_delivery.get(); }
    bool showsEmptyState() const;
    // The parts shown now (null when absent).
    PromptComposer* composer() const;
    ChatView* chat() const { return m_chat; }
    QList<SessionRow*> rows() const;
    QString headerTitle() const { return m_headerTitle; }
    bool showsOpenButton() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    void refresh();
    QRectF rebuild();
    QRectF layoutEmpty(double width);
    QRectF layoutMain(const QList<AgentMonitor::Session>& sessions,
                      const AgentMonitor::Session& shown, double width);
    void layoutColumn(const QList<AgentMonitor::Session>& sessions, const QString& shownID);
    void showComposer(const AgentMonitor::Session& shown, bool canSend, double x, double width);
    void swapConversation(const AgentMonitor::Session& from, const AgentMonitor::Session& to,
                          bool animated, bool canSend);
    void applyOpacities();
    void leave();
    void showMenu(const AgentMonitor::Session& session, QPoint at);

    AgentMonitor& m_agents;
    NotchViewModel& m_model;
    const AgentViewEnvironment& m_environment;
    AgentTimeline m_timeline;

    Observable<std::optional<QString>> m_selectedID;
    bool m_isPromptFocused = false;
    Observable<std::optional<Delivery>> m_delivery;
    Observable<double> m_width{640};
    std::vector<ScheduledTask> m_confirmationTimers;

    // The shown session while the main layout is on screen.
    std::optional<AgentMonitor::Session> m_shown;
    std::map<QString, SessionRow*> m_rows;
    AgentIcon* m_emptyClaude;
    AgentIcon* m_emptyCodex;
    AgentIcon* m_headerIcon;
    SessionStatus* m_headerStatus = nullptr;
    ChatView* m_chat = nullptr;
    PromptComposer* m_composer = nullptr;
    QString m_composerKey;
    AnimatedValue<double> m_composerOpacity;
    // Another row chosen: the old conversation (header, chat and composer) fades out
    // while the new one fades in, with the selection's spring. `m_swap` runs 0 to 1.
    struct Leaving {
        QPointer<QGraphicsObject> item;
        double from = 1;
    };
    bool m_animateSwap = false;
    AnimatedValue<double> m_swap;
    std::vector<Leaving> m_leaving;
    bool m_iconSwaps = false;
    QString m_previousTitle;
    QRectF m_previousTitleClip;
    QString m_headerTitle;
    QRectF m_bounds;
    double m_columnOffset = 0;
    QRectF m_openButton;
    AccessibleArea* m_emptyArea;
    AccessibleArea* m_headerArea;
};

} // namespace velmora
