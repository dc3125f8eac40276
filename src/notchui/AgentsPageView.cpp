/*
 * Builds and paints the page of coding-agent sessions: a column of rows when there are two or
 * more, next to it the header, conversation and composer of the session shown, or an empty state
 * when there are none. The observed refresh() calls rebuild(), which reads the monitor and goes on
 * to layoutEmpty() or layoutMain(). Rows, composer and menu feed back by changing the selection or
 * calling the monitor. m_shown is the session laid out last; a different one starts a swap, whose
 * progress applyOpacities() spreads over the old and new parts.
 */
#include "notchui/AgentsPageView.h"

#include "agents/AgentIcon.h"
#include "agents/AgentViewEnvironment.h"
#include "agents/AgentViewStyle.h"
#include "agents/ChatView.h"
#include "agents/ClickTarget.h"
#include "agents/PromptComposer.h"
#include "agents/SessionRow.h"
#include "agents/SessionStatus.h"
#include "core/ObservationLoop.h"
#include "notch/NotchViewModel.h"
#include "platform/ApplicationLauncher.h"
#include "platform/FileViewer.h"
#include "platform/linux/DesktopEntryAppLocator.h"
#include "ui/AccessibleItem.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QClipboard>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>

namespace velmora {

namespace {

constexpr double spacing = 12;
constexpr double headerHeight = 22;
constexpr double stackSpacing = 8;
constexpr double rowSpacing = 4;
// The least opacity at which the scene still finds an item under the pointer.
constexpr double leastHitOpacity = 0.001;
const TextStyle titleStyle{13, QFont::DemiBold, false};
const TextStyle emptyTitle{13, QFont::DemiBold, false};
const TextStyle emptyDetail{11, QFont::Medium, false};
const QString emptyTitleText = QStringLiteral("No agents at work");
const QString emptyDetailText =
    QStringLiteral("Start Claude Code or Codex; its conversation shows up here.");

// Layout runs while the notch paints, so parts that go are hidden now and deleted once
// the paint is over.
void discard(QGraphicsObject* item) {
    // Null is allowed, so callers can pass the result of std::exchange directly and have the
    // member cleared in the same step.
    if (!item) return;
    item->hide();
    item->deleteLater();
}

} // namespace

AgentsPageView::AgentsPageView(AgentMonitor& agents, NotchViewModel& model,
                               const AgentViewEnvironment& environment, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_agents(agents)
    , m_model(model)
    , m_environment(environment)
    , m_timeline(environment.scheduler, environment.clock)
    , m_emptyClaude(new AgentIcon(CodingAgent::claude, 22, environment.appIcons, this))
    , m_emptyCodex(new AgentIcon(CodingAgent::codex, 22, environment.appIcons, this))
    , m_headerIcon(new AgentIcon(CodingAgent::claude, 20, environment.appIcons, this))
    , m_composerOpacity(0, environment.animations)
    , m_swap(1, environment.animations) {
    m_composerOpacity.onPresent = [this] { applyOpacities(); };
    m_swap.onPresent = [this] {
        applyOpacities();
        update(); // the header titles cross-fade
    };
    // layoutEmpty() and layoutMain() find this target by scanning the page's children for a
    // ClickTarget. A second one placed directly under the page would be shown, moved and retitled
    // along with it.
    auto* openTarget = new ClickTarget(
        [this] {
            // Reads m_shown at the click, so the target follows the session shown without being
            // wired again.
            if (m_shown) open(*m_shown);
        },
        this);
    openTarget->setObjectName(QStringLiteral("open"));
    openTarget->setVisible(false);
    // The name is fetched from the tooltip on request, because layoutMain() changes it with the
    // agent.
    AccessibleItem::declare(openTarget, QAccessible::Button)
        .name([openTarget] { return openTarget->toolTip(); })
        .onPress([openTarget] { openTarget->click(); });
    // The drawn texts: the empty state's title with its hint, and the header's title.
    m_emptyArea = new AccessibleArea(this);
    AccessibleItem::declare(m_emptyArea, QAccessible::StaticText)
        .name(emptyTitleText)
        .description(emptyDetailText);
    m_headerArea = new AccessibleArea(this);
    // The title is read through a callback for the same reason: it changes with each session
    // shown.
    AccessibleItem::declare(m_headerArea, QAccessible::Heading).name([this] {
        return m_headerTitle;
    });
    // A long session column scrolls under the page's edges.
    setFlag(ItemClipsChildrenToShape);
    // The parts are rebuilt between paints, never while the notch paints.
    keepObserving([guard = QPointer<AgentsPageView>(this)] {
        // The QPointer turns null when the page is destroyed, so a late call of the observer does
        // nothing.
        if (guard) guard->refresh();
    });
}

AgentsPageView::~AgentsPageView() {
    // Ends composing in the monitor and the model while m_shown is still there to name the
    // session.
    leave();
    // The composer's field must not report its focus while the page goes.
    delete m_composer;
    m_composer = nullptr;
}

void AgentsPageView::setWidth(double width) {
    m_width.set(width);
}

std::optional<AgentMonitor::Session>
AgentsPageView::selected(const QList<AgentMonitor::Session>& sessions,
                         const std::optional<QString>& selectedID) {
    // Keeps first() below from being called on an empty list.
    if (sessions.isEmpty()) return std::nullopt;
    if (selectedID)
        for (const AgentMonitor::Session& s : sessions)
            if (s.id == *selectedID) return s;
    // Reached without a selection or when the selected id has left the list: with C selected and
    // only A and B remaining, A is returned.
    return sessions.first();
}

QList<AgentsPageView::MenuItem> AgentsPageView::menu(const AgentMonitor::Session& session,
                                                     const std::optional<QUrl>& appURL,
                                                     const QDateTime& now) {
    using Action = MenuItem::Action;
    // The list can stay empty: a working session with no folder and no application found gets no
    // item, and showMenu() then opens nothing.
    QList<MenuItem> items;
    if (appURL) items.append({Action::open, QStringLiteral("Open ") + applicationName(*appURL)});
    if (session.folder) {
        items.append({Action::showInFinder, QStringLiteral("Show in File Manager")});
        items.append({Action::copyPath, QStringLiteral("Copy Path")});
    }
    // A session that is working or waiting for the user cannot be removed from the menu. The last
    // field asks for a divider above the item.
    if (!session.isWorking(now) && !session.waitingFor)
        items.append({Action::remove, QStringLiteral("Remove"), true});
    return items;
}

QString AgentsPageView::said(AgentMonitor::Delivery kind, CodingAgent agent) {
    if (kind == AgentMonitor::Delivery::sent)
        return QStringLiteral("Sent; ") + shortName(agent) + QStringLiteral(" is on it.");
    return QStringLiteral("Queued; it goes in when this turn ends.");
}

bool AgentsPageView::showsEmptyState() const {
    return !m_shown;
}

PromptComposer* AgentsPageView::composer() const {
    // Tests the target and not the current value, so a composer that is fading out already counts
    // as gone while its item still exists.
    return m_composer && m_composerOpacity.target() > 0 ? m_composer : nullptr;
}

QList<SessionRow*> AgentsPageView::rows() const {
    QList<SessionRow*> out;
    for (const auto& [id, row] : m_rows)
        out.append(row);
    // m_rows is ordered by session id; sorting by y gives the order on screen.
    std::sort(out.begin(), out.end(), [](SessionRow* a, SessionRow* b) { return a->y() < b->y(); });
    return out;
}

bool AgentsPageView::showsOpenButton() const {
    return !m_openButton.isEmpty();
}

// --- actions

void AgentsPageView::tap(const QString& sessionID) {
    // Has to come before the selection changes: m_shown is still the old session, and that is the
    // one whose composing must end.
    setPromptFocused(false);
    m_animateSwap = true; // the next change of session moves with the selection's spring
    m_selectedID.set(sessionID);
    // The chosen conversation is there before the next event: a click into the field
    // that follows in the same batch of window events reaches the chosen session's
    // composer, not the one it replaces.
    refresh();
}

void AgentsPageView::perform(MenuItem::Action action, const AgentMonitor::Session& session) {
    switch (action) {
    case MenuItem::Action::open:
        open(session);
        break;
    case MenuItem::Action::showInFinder:
        // The folder is optional, so it is tested again here even though menu() offers this action
        // only when there is one.
        if (session.folder)
            m_environment.fileViewer.activateFileViewerSelecting(
                {QUrl::fromLocalFile(*session.folder)});
        break;
    case MenuItem::Action::copyPath:
        if (session.folder) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(*session.folder);
        }
        break;
    case MenuItem::Action::remove:
        // Only the monitor is told; the row goes when a later rebuild finds the session missing
        // from the list.
        m_agents.dismiss(session);
        break;
    }
}

void AgentsPageView::open(const AgentMonitor::Session& session) {
    // The application is looked up at each call, and without one nothing is launched.
    if (const std::optional<QUrl> url = appURL(session.agent, m_environment.locator))
        m_environment.launcher.launch(*url);
}

void AgentsPageView::send(const AgentMonitor::Session& session) {
    // peek() serves here because this is an event handler that needs the draft once. A session
    // with no draft sends an empty text, and the monitor's result decides what follows.
    const std::map<QString, QString>& drafts = m_agents.drafts.peek();
    const auto found = drafts.find(session.id);
    const QString text = found == drafts.end() ? QString() : found->second;
    const std::optional<AgentMonitor::Delivery> result =
        m_agents.send(text, session.id, m_environment.clock.now());
    // An empty result means nothing was delivered, so no confirmation is shown and the focus stays
    // in the field.
    if (!result) return;
    const Delivery delivery{session.id, *result};
    m_delivery.set(delivery);
    setPromptFocused(false);
    // Drops the handles of timers that have run, so that the list does not grow with every prompt
    // sent.
    std::erase_if(m_confirmationTimers, [](const ScheduledTask& t) { return !t.isPending(); });
    m_confirmationTimers.push_back(m_environment.scheduler.after(seconds(4.0), [this, delivery] {
        // Only the confirmation of this send goes; a later one stays.
        if (m_delivery.peek() == delivery)
            m_delivery.mutate([](std::optional<Delivery>& shown) { shown.reset(); });
    }));
}

void AgentsPageView::setPromptFocused(bool focused) {
    // Moving the focus can call back into this method through onFocusChanged. The nested call then
    // records the new state, and the comparison below stops the outer one from telling the monitor
    // and the model a second time.
    if (m_composer) {
        if (focused)
            m_composer->focusField();
        else if (m_composer->hasFocus())
            m_composer->clearFocus();
    }
    if (focused == m_isPromptFocused) return;
    m_isPromptFocused = focused;
    // Without a session there is nobody to report to, but the flag above is already up to date.
    if (!m_shown) return;
    m_agents.setComposing(focused, m_shown->id);
    m_model.setIsComposing(focused);
    // Only gaining the focus holds the notch open; losing it merely ends composing.
    if (focused) m_model.keepOpenWhileInUse();
}

void AgentsPageView::leave() {
    // m_shown is left as it is, so calling this twice just repeats the same report. A caller that
    // clears or replaces m_shown has to call this, or drop the focus, beforehand.
    if (!m_shown) return;
    m_agents.setComposing(false, m_shown->id);
    m_model.setIsComposing(false);
}

// --- layout

QRectF AgentsPageView::layout() {
    // Hands back the bounds stored by refresh(), so a layout during a paint creates and deletes
    // nothing.
    return m_bounds;
}

void AgentsPageView::refresh() {
    const QRectF bounds = rebuild();
    // Layout is invalidated only for new bounds, but the update below is unconditional: the
    // header's title and button are painted by draw() and can change within the same bounds.
    if (bounds != m_bounds) {
        m_bounds = bounds;
        invalidateLayout();
    }
    update();
}

QRectF AgentsPageView::rebuild() {
    m_timeline.date(); // the working test and canSend move with time
    const QDateTime now = m_environment.clock.now();
    const QList<AgentMonitor::Session> sessions = m_agents.recent(now);
    const std::optional<AgentMonitor::Session> shown = selected(sessions, m_selectedID.get());
    const double width = m_width.get();
    if (!shown) {
        if (m_shown) {
            // The order matters: dropping the focus reports through setPromptFocused(), which
            // needs m_shown, as leave() does. Only afterwards may m_shown be reset.
            if (m_composer && m_composer->hasFocus()) m_composer->clearFocus();
            leave();
        }
        m_shown.reset();
        return layoutEmpty(width);
    }
    return layoutMain(sessions, *shown, width);
}

QRectF AgentsPageView::layoutEmpty(double width) {
    for (auto& [id, row] : m_rows)
        discard(row);
    m_rows.clear();
    discard(std::exchange(m_chat, nullptr));
    discard(std::exchange(m_headerStatus, nullptr));
    // A swap may still be running. Emptying the list here leaves its completion nothing to
    // discard.
    for (Leaving& old : m_leaving)
        discard(old.item);
    m_leaving.clear();
    m_previousTitle.clear();
    m_iconSwaps = false;
    m_headerIcon->setOpacity(1);
    // The composer is kept, not discarded. showComposer() uses it again if the same session comes
    // back and replaces it for another.
    if (m_composer) m_composerOpacity.set(0);
    m_headerIcon->setVisible(false);
    m_openButton = {};
    for (QGraphicsItem* child : childItems())
        if (auto* target = dynamic_cast<ClickTarget*>(child)) target->setVisible(false);
    m_emptyClaude->setVisible(true);
    m_emptyCodex->setVisible(true);
    m_headerArea->setVisible(false);
    m_emptyArea->setVisible(true);
    m_emptyArea->setRect(QRectF(0, 0, width, emptyHeight));
    // Icon, gap, title, gap and hint. draw() repeats this sum to find where its text starts, so
    // both have to change together.
    const double contentHeight = 22 + 6 + emptyTitle.ascent() + emptyTitle.descent() + 6 +
                                 emptyDetail.ascent() + emptyDetail.descent();
    const double top = (emptyHeight - contentHeight) / 2;
    // The two 22 point icons stand 8 points apart around the middle: at width 300 they cover 124
    // to 146 and 154 to 176.
    m_emptyClaude->setPos(width / 2 - 22 - 4, top);
    m_emptyCodex->setPos(width / 2 + 4, top);
    return QRectF(0, 0, width, emptyHeight);
}

QRectF AgentsPageView::layoutMain(const QList<AgentMonitor::Session>& sessions,
                                  const AgentMonitor::Session& shown, double width) {
    const QDateTime now = m_environment.clock.now();
    m_emptyClaude->setVisible(false);
    m_emptyCodex->setVisible(false);
    m_emptyArea->setVisible(false);
    const bool sameSession = m_shown && m_shown->id == shown.id;
    // The flag counts for one layout only. A tap on the session already shown uses it up too, so a
    // later change of the list does not animate by mistake.
    const bool animateSwap = std::exchange(m_animateSwap, false);
    // Done while m_shown still names the old session and the composer's callback is still
    // attached, so the end of composing is reported for the right one.
    if (m_shown && !sameSession && m_composer && m_composer->hasFocus()) m_composer->clearFocus();
    // Also before m_shown and m_headerTitle change, since the swap takes the old title from there.
    // The first session after an empty state appears without a swap.
    if (m_shown && !sameSession)
        swapConversation(*m_shown, shown, animateSwap, m_agents.canSend(shown.id, now));
    m_shown = shown;
    // The selection follows the session shown: the top one at first, the new first one
    // when the chosen one leaves the list.
    if (m_selectedID.peek() != shown.id) m_selectedID.set(shown.id);

    const bool hasColumn = sessions.size() >= 2;
    // With a single session the empty list makes layoutColumn() discard the rows left from before.
    layoutColumn(hasColumn ? sessions : QList<AgentMonitor::Session>{}, shown.id);
    const double x = hasColumn ? columnWidth + spacing : 0;
    const double rightWidth = std::max(0.0, width - x);
    const bool held = m_agents.heldStops.get().contains(shown.id);

    // Header: icon, title, status, and the open button when the app is installed.
    m_headerIcon->setVisible(true);
    m_headerIcon->setAgent(shown.agent);
    m_headerIcon->setPos(x, (headerHeight - 20) / 2);
    m_headerTitle = sessionTitle(shown.agent, shown.project);
    const bool installed = appURL(shown.agent, m_environment.locator).has_value();
    m_openButton = installed ? QRectF(x + rightWidth - 26, 0, 26, headerHeight) : QRectF();
    for (QGraphicsItem* child : childItems())
        if (auto* target = dynamic_cast<ClickTarget*>(child)) {
            target->setVisible(installed);
            target->setRect(m_openButton);
            target->setToolTip(QStringLiteral("Open ") + fullName(shown.agent));
        }
    const double titleX = x + 20 + stackSpacing;
    // The title gets at most half of the right side and draw() clips the rest: with 400 points
    // available, a title of 250 is cut at 200.
    const double titleWidth = std::min(titleStyle.width(m_headerTitle), rightWidth * 0.5);
    // Follows the current title only while none is leaving. During a swap it stays frozen, so the
    // old title fades out at its own place and width.
    if (m_previousTitle.isEmpty())
        m_previousTitleClip = QRectF(titleX, 0, titleWidth, headerHeight);
    if (!m_headerStatus)
        m_headerStatus = new SessionStatus(shown, held, false, m_environment, this);
    m_headerStatus->setSession(shown, held);
    m_headerArea->setVisible(true);
    m_headerArea->setRect(QRectF(titleX, 0, titleWidth, headerHeight));
    // Called after m_headerTitle has its new value, because the area's name is read from it.
    AccessibleItem::of(m_headerArea)->announceChanges();
    const double statusX = titleX + titleWidth + stackSpacing;
    m_headerStatus->setPos(statusX, (headerHeight - 14) / 2);
    // The status may run up to the open button less a gap, or to the page's right edge when there
    // is no button.
    m_headerStatus->setMaxWidth(
        std::max(0.0, (installed ? m_openButton.left() - stackSpacing : x + rightWidth) - statusX));

    // The composer, while the agent can take a prompt.
    const bool canSend = m_agents.canSend(shown.id, now);
    // Has to come before the height is read below: it may create the composer, and it sets the
    // content and width.
    showComposer(shown, canSend, x, rightWidth);
    // Includes the gap above the composer. A composer 40 points high gives 48: the conversation
    // ends 48 points above the bottom, and the composer starts 40 above it.
    const double composerHeight =
        canSend && m_composer ? m_composer->boundingRect().height() + stackSpacing : 0;

    // The conversation between them.
    const QString id = shown.id;
    // The callback keeps the id of this session. That holds because a swap and the empty state
    // both clear m_chat, so another session gets a new view.
    if (!m_chat)
        m_chat = new ChatView(
            shown, [this, id] { m_agents.cancelQueued(id); }, m_environment, this);
    m_chat->setSession(shown);
    const double chatTop = headerHeight + stackSpacing;
    m_chat->setPos(x, chatTop);
    m_chat->setSize(QSizeF(rightWidth, std::max(0.0, height - chatTop - composerHeight)));
    if (m_composer) m_composer->setPos(x, height - (composerHeight - stackSpacing));
    // Parts created in this pass would otherwise be fully opaque; this brings them to the progress
    // of the swap before the next paint.
    applyOpacities();
    return QRectF(0, 0, width, height);
}

void AgentsPageView::swapConversation(const AgentMonitor::Session& from,
                                      const AgentMonitor::Session& to, bool animated,
                                      bool canSend) {
    // A swap cut short lets its leftovers go at once; what shows now leaves from there.
    for (Leaving& old : m_leaving)
        discard(old.item);
    m_leaving.clear();
    // Read before the swap is restarted. Parts interrupted at 0.4 leave from 0.4, so there is no
    // jump: halfway through the new swap they are at 0.4 * (1 - 0.5) = 0.2.
    const double shown = m_swap.value();
    auto letGo = [&](QGraphicsObject* item, double opacity) {
        if (!item) return;
        if (!animated) return discard(item);
        item->setEnabled(false); // a leaving part takes no clicks
        AccessibleItem::setLeaving(item); // nor is it read
        m_leaving.push_back({item, opacity});
    };
    // Clearing the members makes layoutMain() create new views for the incoming session.
    letGo(std::exchange(m_chat, nullptr), shown);
    letGo(std::exchange(m_headerStatus, nullptr), shown);
    if (m_composer) {
        // The old composer lives on while it fades. With its callbacks detached it can neither
        // send nor report focus on behalf of the new session.
        m_composer->onSend = nullptr;
        m_composer->onFocusChanged = nullptr;
    }
    // Two fades can overlap, the composer's own and the swap's; their product is the opacity it
    // has on screen.
    letGo(std::exchange(m_composer, nullptr), m_composerOpacity.value() * shown);
    // The new composer comes in with the conversation, not with a fade of its own.
    m_composerOpacity.set(canSend ? 1 : 0);
    // The header icon itself switches to the new agent, so a copy with the old agent is laid over
    // its place to fade out. Between two sessions of the same agent the icon just stays.
    m_iconSwaps = animated && from.agent != to.agent;
    if (m_iconSwaps) {
        auto* icon = new AgentIcon(from.agent, 20, m_environment.appIcons, this);
        icon->setPos(m_headerIcon->pos());
        letGo(icon, shown);
    }
    // m_headerTitle still holds the old session's title, as layoutMain() sets the new one only
    // after this call.
    m_previousTitle = animated ? m_headerTitle : QString();
    if (!animated) {
        m_swap.set(1);
        return;
    }
    // Starts over from 0 without animation, so that the spring always runs the full way for the
    // incoming parts.
    m_swap.set(0);
    m_swap.set(1, Animation::spring(0.3, 0.9), [this] {
        for (Leaving& old : m_leaving)
            discard(old.item);
        m_leaving.clear();
        m_previousTitle.clear();
        m_iconSwaps = false;
        applyOpacities();
    });
}

void AgentsPageView::applyOpacities() {
    // The spring can pass 1; clamped, leaving parts do not get a negative opacity.
    const double in = std::clamp(m_swap.value(), 0.0, 1.0);
    // Each leaving part falls from the opacity it had when its swap began, not from 1.
    for (Leaving& old : m_leaving)
        if (old.item) old.item->setOpacity(old.from * (1 - in));
    if (m_chat) m_chat->setOpacity(in);
    if (m_headerStatus) m_headerStatus->setOpacity(in);
    m_headerIcon->setOpacity(m_iconSwaps ? in : 1);
    if (m_composer) {
        // Fading in it takes input at once; faded out it is gone. The scene leaves items
        // below a thousandth of opacity out of its hit tests, so one coming in starts
        // there: a click on its first frame still puts the caret in its field.
        const bool comesIn = m_composerOpacity.target() > 0;
        // The composer's own fade and the swap multiply: 0.5 of each gives 0.25.
        const double opacity = m_composerOpacity.value() * in;
        m_composer->setOpacity(comesIn ? std::max(opacity, leastHitOpacity) : opacity);
        m_composer->setVisible(m_composerOpacity.value() > 0 || comesIn);
    }
}

void AgentsPageView::layoutColumn(const QList<AgentMonitor::Session>& sessions,
                                  const QString& shownID) {
    std::map<QString, SessionRow*> rows;
    const std::set<QString>& held = m_agents.heldStops.get();
    // The last row has no gap below it. If rows were 40 high, three would take 3 * 44 - 4 = 128.
    // An empty list gives -4, which the max() below turns into 0.
    const double content = sessions.size() * (SessionRow::height + rowSpacing) - rowSpacing;
    // Scrolling is bounded here and not in wheelEvent(), so an offset that has become too large
    // after rows went is corrected as well. With 128 points of content in a height of 100 it ends
    // at 28.
    m_columnOffset = std::clamp(m_columnOffset, 0.0, std::max(0.0, content - height));
    double y = -m_columnOffset;
    for (const AgentMonitor::Session& s : sessions) {
        SessionRow* row = nullptr;
        // Rows are reused by session id. Those still wanted move from m_rows into the new map,
        // which leaves in m_rows only the rows whose sessions have gone.
        if (const auto found = m_rows.find(s.id); found != m_rows.end()) {
            row = found->second;
            m_rows.erase(found);
            row->set(s, s.id == shownID, held.contains(s.id));
        } else {
            row = new SessionRow(s, s.id == shownID, held.contains(s.id), m_environment, this);
            // The callbacks hold the id and not the session, because a row outlives many updates
            // of its session. The menu looks up the current one and does not open if it is gone.
            const QString id = s.id;
            row->onTap = [this, id] { tap(id); };
            row->onMenu = [this, id](QPoint at) {
                const auto& all = m_agents.sessions.peek();
                if (const auto session = all.find(id); session != all.end())
                    showMenu(session->second, at);
            };
        }
        row->setWidth(columnWidth);
        row->setPos(0, y);
        y += SessionRow::height + rowSpacing;
        rows[s.id] = row;
    }
    for (auto& [id, row] : m_rows)
        discard(row);
    m_rows = std::move(rows);
}

void AgentsPageView::showComposer(const AgentMonitor::Session& shown, bool canSend, double x,
                                  double width) {
    if (!canSend) {
        // Only the fade begins here; the item stays, so the same session can bring it back without
        // a new one being made.
        if (m_composer && m_composer->hasFocus()) m_composer->clearFocus();
        if (m_composer) m_composerOpacity.set(0, Animation::easeOut(0.2));
        return;
    }
    // A swap has already cleared m_composer. This catches a change of session that came without
    // one, such as after the empty state.
    if (m_composer && m_composerKey != shown.id) discard(std::exchange(m_composer, nullptr));
    if (!m_composer) {
        m_composer = new PromptComposer(m_agents, shown.id, this, m_environment.animations);
        m_composerKey = shown.id;
        // A new composer starts transparent, so it can fade in with the animation set below.
        m_composer->setOpacity(0);
        m_composer->setVisible(false);
        const QString id = shown.id;
        // Looks the session up when the prompt is sent, so send() gets its present state; if it
        // has left the monitor, nothing is sent.
        m_composer->onSend = [this, id] {
            const auto& all = m_agents.sessions.peek();
            if (const auto session = all.find(id); session != all.end()) send(session->second);
        };
        m_composer->onFocusChanged = [this](bool focused) { setPromptFocused(focused); };
    }
    const bool held = m_agents.heldStops.get().contains(shown.id);
    m_composer->setSession(shown, held, shown.isWorking(m_environment.clock.now()));
    const std::optional<Delivery> delivery = m_delivery.get();
    // m_delivery is shared by the whole page, so the confirmation goes only to the session it
    // belongs to.
    m_composer->setConfirmation(
        delivery && delivery->session == shown.id ? said(delivery->kind, shown.agent) : QString());
    m_composer->setWidth(width);
    // The y here is provisional. layoutMain() sets the final one once it knows the composer's
    // height.
    m_composer->setPos(x, 0);
    m_composerOpacity.set(1, Animation::easeOut(0.2));
    m_composer->setVisible(true);
}

// --- drawing and input

void AgentsPageView::draw(QPainter& painter) {
    const QRectF bounds = boundingRect();
    if (!m_shown) {
        // The same sums as in layoutEmpty(): the text starts below the 22 point icons and a gap of
        // 6.
        const double contentHeight = 22 + 6 + emptyTitle.ascent() + emptyTitle.descent() + 6 +
                                     emptyDetail.ascent() + emptyDetail.descent();
        double y = (emptyHeight - contentHeight) / 2 + 22 + 6;
        painter.setPen(whiteAt(0.85));
        emptyTitle.draw(painter,
                        QPointF((bounds.width() - emptyTitle.width(emptyTitleText)) / 2,
                                y + emptyTitle.ascent()),
                        emptyTitleText);
        y += emptyTitle.ascent() + emptyTitle.descent() + 6;
        painter.setPen(whiteAt(0.45));
        emptyDetail.draw(painter,
                         QPointF((bounds.width() - emptyDetail.width(emptyDetailText)) / 2,
                                 y + emptyDetail.ascent()),
                         emptyDetailText);
        return;
    }
    const double x = m_headerIcon->x();
    const double titleX = x + 20 + stackSpacing;
    // Gets the title's width back from the status position layoutMain() chose. With the title at
    // 28 and 100 wide the status stands at 136, and 136 - 8 - 28 is 100 again.
    const double titleWidth = m_headerStatus ? m_headerStatus->x() - stackSpacing - titleX : 0;
    const double in = std::clamp(m_swap.value(), 0.0, 1.0);
    auto drawTitle = [&](const QString& title, const QRectF& clip, double opacity) {
        if (opacity <= 0) return;
        painter.save();
        // Multiplied, not replaced, so an opacity already set on the painter still counts.
        painter.setOpacity(painter.opacity() * opacity);
        painter.setClipRect(clip, Qt::IntersectClip);
        painter.setPen(Qt::white);
        // Centres the text in the header: with ascent 12 and descent 4 the baseline is (22 + 12 -
        // 4) / 2 = 15, so it spans 3 to 19.
        titleStyle.draw(
            painter,
            QPointF(clip.left(), (headerHeight + titleStyle.ascent() - titleStyle.descent()) / 2),
            title);
        painter.restore();
    };
    // The old and the new title are drawn in the same pass with opposite opacities. The old one
    // keeps its own clip, since the two can differ in width.
    if (!m_previousTitle.isEmpty()) drawTitle(m_previousTitle, m_previousTitleClip, 1 - in);
    drawTitle(m_headerTitle, QRectF(titleX, 0, titleWidth, headerHeight), in);
    if (!m_openButton.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(0.1));
        painter.drawRoundedRect(m_openButton, headerHeight / 2, headerHeight / 2);
        Symbols::shared().draw(painter, QStringLiteral("arrow.up.forward.app"),
                               m_openButton.center(),
                               SymbolStyle(12, QFont::DemiBold, whiteAt(0.65)));
    }
}

QVariant AgentsPageView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Taken out of the notch, the page lets go of the composing session.
    if (change == ItemSceneChange && value.value<QGraphicsScene*>() == nullptr) leave();
    return ObservedItem::itemChange(change, value);
}

void AgentsPageView::wheelEvent(QGraphicsSceneWheelEvent* event) {
    // Only vertical turns over an existing column scroll it. Others are ignored, so that Qt can
    // offer them to the items below.
    if (m_rows.empty() || event->pos().x() >= columnWidth || event->orientation() != Qt::Vertical) {
        event->ignore();
        return;
    }
    // A usual wheel step of 120 moves the column by 30 points. Turning up is positive and lowers
    // the offset; refresh() then clamps it through layoutColumn().
    m_columnOffset -= event->delta() / 4.0;
    refresh();
    event->accept();
}

void AgentsPageView::showMenu(const AgentMonitor::Session& session, QPoint at) {
    const QList<MenuItem> items =
        menu(session, appURL(session.agent, m_environment.locator), m_environment.clock.now());
    if (items.isEmpty()) return;
    // The menu has no parent, so WA_DeleteOnClose is what frees it.
    auto* popup = new QMenu;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem& item : items) {
        if (item.dividerBefore) popup->addSeparator();
        const MenuItem::Action action = item.action;
        // popup() returns at once, and the session passed in belongs to the monitor's map, which
        // may change while the menu is open. The handler therefore keeps a copy and acts on the
        // session as it stood when the menu opened.
        const AgentMonitor::Session s = session;
        QObject::connect(popup->addAction(item.title), &QAction::triggered, popup,
                         [this, action, s] { perform(action, s); });
    }
    popup->popup(at);
}

} // namespace velmora
