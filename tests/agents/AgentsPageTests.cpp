// The agents page over a monitor fed by real hook messages on its socket.
#include "AgentViewFixture.h"
#include "HookClient.h"
#include "LogCapture.h"
#include "agents/ChatRows.h"
#include "agents/ChatView.h"
#include "agents/ClickTarget.h"
#include "agents/PromptComposer.h"
#include "agents/PromptField.h"
#include "agents/SessionRow.h"
#include "agents/SessionStatus.h"
#include "notch/NotchViewModelFixture.h"
#include "notchui/AgentsPageView.h"
#include "notch/NotchPanel.h"
#include "fakes/FakePanelWindows.h"
#include "support/AccessibleTree.h"
#include "ui/LayerEffect.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using namespace velmora;
using namespace velmora::test;

namespace {

QByteArray hookMessage(const char* agent, const QString& session, QJsonObject payload) {
    payload.insert("session_id", session);
    payload.insert("cwd", "/home/a/src/" + session);
    return QByteArray(agent) + "\n" + QJsonDocument(payload).toJson(QJsonDocument::Compact);
}
QByteArray promptSubmit(const char* agent, const QString& session, const QString& prompt = "go") {
    return hookMessage(agent, session,
                       {{"hook_event_name", "UserPromptSubmit"}, {"prompt", prompt}});
}
QByteArray stopHook(const char* agent, const QString& session, const QString& answer = "Done.") {
    return hookMessage(agent, session,
                       {{"hook_event_name", "Stop"}, {"last_assistant_message", answer}});
}
QByteArray permission(const char* agent, const QString& session) {
    return hookMessage(agent, session,
                       {{"hook_event_name", "PermissionRequest"}, {"tool_name", "Bash"}});
}

// Every text item under `item`.
QList<QGraphicsTextItem*> texts(QGraphicsItem* item) {
    QList<QGraphicsTextItem*> out;
    for (QGraphicsItem* child : item->childItems()) {
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(child)) out.append(text);
        out.append(texts(child));
    }
    return out;
}
template <class T>
T* findChild(QGraphicsItem* item) {
    for (QGraphicsItem* child : item->childItems()) {
        if (auto* found = dynamic_cast<T*>(child)) return found;
        if (T* deeper = findChild<T>(child)) return deeper;
    }
    return nullptr;
}

class AgentsPageTest : public NotchViewModelTest {
protected:
    AgentsPageTest() {
        agents.start();
        EXPECT_TRUE(agents.isListening());
        model();
        // Views lay their children out while the scene asks for their bounds, which the
        // scene's tree index does not expect: the notch's scenes keep no index.
        scene.setItemIndexMethod(QGraphicsScene::NoIndex);
        // A shown, active view, as the notch's panel is while the user types.
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }
    ~AgentsPageTest() override {
        delete page;
        agents.stop();
    }

    std::unique_ptr<HookClient> hook(const QByteArray& message) {
        auto client = std::make_unique<HookClient>(agents.socketPath());
        EXPECT_TRUE(client->isConnected());
        client->send(message);
        return client;
    }
    std::optional<QByteArray> run(const QByteArray& message) { return hook(message)->readToEnd(); }

    AgentsPageView& makePage() {
        page = new AgentsPageView(agents, vm(), parts.environment);
        page->setWidth(640);
        scene.addItem(page);
        page->boundingRect();
        return *page;
    }
    // Lets fades finish (a quarter second), then renders the page.
    QImage shot(const QString& name) {
        time.advance(0.25);
        settle();
        return render(scene, QRectF(0, 0, 640, page->boundingRect().height()), name);
    }
    void settle() {
        processPostedEvents();
        page->boundingRect();
    }
    void type(const QString& text) {
        for (QChar c : text) {
            const int key = c == '\n' ? int(Qt::Key_Return) : int(c.toUpper().unicode());
            const auto modifiers = c == '\n' ? Qt::ShiftModifier : Qt::NoModifier;
            QKeyEvent press(QEvent::KeyPress, key, modifiers, c == '\n' ? QString() : QString(c));
            QCoreApplication::sendEvent(&scene, &press);
            QKeyEvent release(QEvent::KeyRelease, key, modifiers,
                              c == '\n' ? QString() : QString(c));
            QCoreApplication::sendEvent(&scene, &release);
        }
        settle();
    }
    void press(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&scene, &event);
        settle();
    }
    // Claude Code's session "s1" working on the page, its field focused, and the Stop that
    // then comes, held; the returned client waits for the answer.
    std::unique_ptr<HookClient> heldWhileComposing() {
        run(promptSubmit("claude", "s1"));
        makePage();
        settle();
        page->setPromptFocused(true);
        auto stop = hook(stopHook("claude", "s1"));
        EXPECT_TRUE(
            waitUntil([&] { return agents.heldStops.peek().contains(key("claude", "s1")); }));
        return stop;
    }
    // Clicks the cross of the queued prompt's row, which takes the prompt back.
    void takeQueuedBack() {
        QGraphicsObject* cross = nullptr;
        for (QGraphicsItem* child : page->chat()->rows().back()->childItems())
            if (auto* object = dynamic_cast<QGraphicsObject*>(child);
                object && object->toolTip() == "Take it back to edit")
                cross = object;
        ASSERT_NE(cross, nullptr);
        click(cross);
        settle();
    }
    // A click at the middle of the item, through the scene.
    void click(QGraphicsItem* item) {
        const QPointF at = item->mapToScene(item->boundingRect().center());
        for (auto type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
            QGraphicsSceneMouseEvent event(type);
            event.setScenePos(at);
            event.setButtonDownScenePos(Qt::LeftButton, at);
            event.setButton(Qt::LeftButton);
            event.setButtons(type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton
                                                                     : Qt::NoButton);
            QCoreApplication::sendEvent(&scene, &event);
        }
        settle();
    }
    QString key(const char* agent, const QString& session) const {
        return QString(agent) + ":" + session;
    }
    QString draft(const QString& k) const {
        const auto& all = agents.drafts.peek();
        return all.contains(k) ? all.at(k) : QString();
    }

    AgentViewParts parts{time};
    QGraphicsScene scene{0, 0, 640, 300};
    QGraphicsView view{&scene};
    AgentsPageView* page = nullptr;
};

} // namespace

TEST_F(AgentsPageTest, ListsTheSessionsNeedingTheUserFirstWithTheirStatusLines) {
    run(promptSubmit("claude", "done"));
    time.advance(20);
    run(stopHook("claude", "done"));
    run(promptSubmit("codex", "busy"));
    time.advance(5);
    auto waiting = hook(permission("claude", "asks"));
    ASSERT_TRUE(waitUntil([&] { return agents.sessions.peek().size() == 3; }));
    makePage();
    time.advance(65);
    settle();

    const QList<SessionRow*> rows = page->rows();
    ASSERT_EQ(rows.size(), 3);
    QStringList titles, statuses;
    for (SessionRow* row : rows) {
        auto* status = findChild<SessionStatus>(row);
        titles << row->toolTip();
        statuses << status->currentLook().text;
    }
    EXPECT_EQ(titles, (QStringList{"/home/a/src/asks", "/home/a/src/busy", "/home/a/src/done"}));
    EXPECT_EQ(statuses, (QStringList{"Needs you", "1:10", "Done 1 min ago"}));
    EXPECT_EQ(page->selectedID(), key("claude", "asks"));
    EXPECT_EQ(page->headerTitle(), "asks");
    EXPECT_EQ(page->composer(), nullptr); // it waits on a permission, not on a prompt
    const QImage image = shot("several");
    // The selected row's plate is lighter than the others'.
    EXPECT_GT(countPixels(image, {2, 2, 6, 6}, brighterThan(25)),
              countPixels(image, {2, 48, 6, 6}, brighterThan(25)));

    // Choosing another row moves both plates with the selection's spring.
    page->tap(key("codex", "busy"));
    settle();
    time.advance(0.05);
    settle();
    const double rising = rows[1]->shownPlateOpacity(), falling = rows[0]->shownPlateOpacity();
    EXPECT_GT(rising, SessionRow::plateOpacity(false, false));
    EXPECT_LT(rising, SessionRow::plateOpacity(true, false));
    EXPECT_GT(falling, SessionRow::plateOpacity(false, false));
    EXPECT_LT(falling, SessionRow::plateOpacity(true, false));
    shot("selection-moving");
    EXPECT_NEAR(rows[1]->shownPlateOpacity(), SessionRow::plateOpacity(true, false), 2e-3);
    waiting.reset();
}

TEST_F(AgentsPageTest, TypingIntoAHeldSessionsComposerAndSendingAnswersTheStop) {
    run(promptSubmit("claude", "s1", "fix the build"));
    makePage();
    settle();
    PromptComposer* composer = page->composer();
    ASSERT_NE(composer, nullptr);      // a working session takes a prompt
    EXPECT_EQ(page->rows().size(), 0); // one session: no column
    EXPECT_EQ(composer->field()->placeholderText(), "Next prompt, sent when Claude is done");

    page->setPromptFocused(true);
    settle();
    EXPECT_TRUE(composer->hasFocus());
    EXPECT_EQ(agents.composing.peek(), key("claude", "s1"));
    EXPECT_TRUE(vm().isComposing());
    // The field's fill and border ease into their focused look.
    time.advance(0.05);
    EXPECT_GT(composer->focusLook(), 0.2);
    EXPECT_LT(composer->focusLook(), 1);
    time.advance(0.15);
    EXPECT_EQ(composer->focusLook(), 1);

    auto stop = hook(stopHook("claude", "s1", "Fixed."));
    ASSERT_TRUE(waitUntil([&] { return agents.heldStops.peek().contains(key("claude", "s1")); }));
    settle();
    EXPECT_EQ(composer->field()->placeholderText(), "Claude is waiting for this prompt\u2026");
    shot("held");

    type("run the tests");
    EXPECT_EQ(draft(key("claude", "s1")), "run the tests");
    EXPECT_TRUE(composer->isSendEnabled());
    shot("held-typed");
    press(Qt::Key_Return);

    EXPECT_EQ(stop->readToEnd(), AgentMonitor::blockReply("run the tests"));
    settle();
    EXPECT_EQ(page->delivery(),
              (AgentsPageView::Delivery{key("claude", "s1"), AgentMonitor::Delivery::sent}));
    ASSERT_NE(page->composer(), nullptr); // the agent goes on: working again
    EXPECT_EQ(page->composer()->confirmation(), "Sent; Claude is on it.");
    time.advance(0.1);
    EXPECT_GT(page->composer()->confirmationOpacity(), 0) << "the confirmation fades in";
    EXPECT_LT(page->composer()->confirmationOpacity(), 1);
    EXPECT_EQ(page->composer()->field()->toPlainText(), "");
    EXPECT_FALSE(page->isPromptFocused());
    EXPECT_FALSE(vm().isComposing());
    EXPECT_EQ(agents.composing.peek(), std::nullopt);
    shot("sent");

    time.advance(4);
    settle();
    EXPECT_EQ(page->delivery(), std::nullopt);
    time.advance(0.1);
    settle();
    EXPECT_EQ(page->composer()->confirmation(), "Sent; Claude is on it.") << "fading out";
    EXPECT_LT(page->composer()->confirmationOpacity(), 1);
    shot("confirmation-fading");
    time.advance(0.5);
    settle();
    EXPECT_EQ(page->composer()->confirmation(), "");
}

TEST_F(AgentsPageTest, SendingToAWorkingSessionQueuesThePromptAndShowsTheQueuedRow) {
    run(promptSubmit("codex", "s1"));
    makePage();
    settle();
    const std::size_t rowsBefore = page->chat()->rows().size();
    page->setPromptFocused(true);
    type("blank first");
    page->composer()->field()->clear();
    type(" \n ");
    EXPECT_FALSE(page->composer()->isSendEnabled());
    press(Qt::Key_Return); // refused: nothing happens, the focus stays
    EXPECT_EQ(page->delivery(), std::nullopt);
    EXPECT_TRUE(page->isPromptFocused());

    page->composer()->field()->clear();
    type("then lint it");
    page->composer()->sendButton()->click();
    settle();
    EXPECT_EQ(agents.sessions.peek().at(key("codex", "s1")).queued, "then lint it");
    EXPECT_EQ(page->composer()->confirmation(), "Queued; it goes in when this turn ends.");
    ASSERT_EQ(page->chat()->rows().size(), rowsBefore + 1);
    const QList<QGraphicsTextItem*> queued = texts(page->chat()->rows().back());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first()->toPlainText(), "then lint it");
    EXPECT_DOUBLE_EQ(page->chat()->scrollOffset(), page->chat()->maxOffset());
    shot("queued");

    // The cross takes it back into the field.
    takeQueuedBack();
    EXPECT_EQ(page->composer()->field()->toPlainText(), "then lint it");
    EXPECT_EQ(page->chat()->rows().size(), rowsBefore);
}

TEST_F(AgentsPageTest, TheFieldGrowsToThreeLinesAndEscapeLetsTheHeldStopGo) {
    run(promptSubmit("claude", "s1"));
    makePage();
    settle();
    PromptComposer* composer = page->composer();
    page->setPromptFocused(true);
    auto stop = hook(stopHook("claude", "s1"));
    ASSERT_TRUE(waitUntil([&] { return agents.heldStops.peek().contains(key("claude", "s1")); }));
    const double oneLine = composer->proxy()->size().height();
    type("one\ntwo");
    composer->boundingRect();
    EXPECT_NEAR(composer->proxy()->size().height(), 2 * oneLine, 1);
    type("\nthree\nfour\nfive");
    composer->boundingRect();
    EXPECT_NEAR(composer->proxy()->size().height(), 3 * oneLine, 1);
    EXPECT_EQ(draft(key("claude", "s1")), "one\ntwo\nthree\nfour\nfive");
    shot("three-lines");

    press(Qt::Key_Escape);
    EXPECT_FALSE(page->isPromptFocused());
    EXPECT_EQ(stop->readToEnd(), QByteArray()); // answered with nothing: the agent stops
    EXPECT_FALSE(vm().isComposing());
}

TEST_F(AgentsPageTest, AnswersShowTheirMarkdownAndOpenOnlySafeLinks) {
    run(promptSubmit("claude", "md", "explain"));
    run(stopHook("claude", "md", "It is **fixed**; see [the notes](https://example.com/n)."));
    run(promptSubmit("claude", "raw", "and this"));
    run(stopHook("claude", "raw", "**kept** as typed ![img](http://example.com/i.png)"));
    makePage();
    page->tap(key("claude", "md"));
    settle();
    QList<QGraphicsTextItem*> shown = texts(page->chat());
    ASSERT_EQ(shown.size(), 2); // the prompt's bubble and the answer
    EXPECT_EQ(shown[0]->toPlainText(), "explain");
    QTextDocument* answer = shown[1]->document();
    EXPECT_EQ(answer->toPlainText(), "It is fixed; see the notes.");
    QTextCursor cursor(answer);
    cursor.setPosition(answer->toPlainText().indexOf("fixed") + 1);
    EXPECT_GT(cursor.charFormat().fontWeight(), QFont::Normal);
    cursor.setPosition(answer->toPlainText().indexOf("notes") + 1);
    EXPECT_EQ(cursor.charFormat().anchorHref(), "https://example.com/n");
    shot("markdown");

    Q_EMIT shown[1]->linkActivated("https://example.com/n");
    Q_EMIT shown[1]->linkActivated("javascript:alert(1)");
    EXPECT_EQ(parts.opener.opened, QList<QUrl>{QUrl("https://example.com/n")});

    page->tap(key("claude", "raw"));
    settle();
    shown = texts(page->chat());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1]->toPlainText(), "**kept** as typed ![img](http://example.com/i.png)");
    shot("rejected");
}

TEST_F(AgentsPageTest, TheEmptyStateAndRemovingTheLastSession) {
    makePage();
    EXPECT_TRUE(page->showsEmptyState());
    EXPECT_EQ(page->boundingRect().height(), AgentsPageView::emptyHeight);
    const QImage empty = shot("empty");
    EXPECT_GT(countPixels(empty, {0, 0, 640, 76}, brighterThan(180)), 50);

    run(promptSubmit("claude", "s1"));
    run(stopHook("claude", "s1"));
    settle();
    EXPECT_FALSE(page->showsEmptyState());
    EXPECT_EQ(page->boundingRect().height(), AgentsPageView::height);
    EXPECT_EQ(page->composer(), nullptr); // done and not held: no prompt to take
    shot("done");
    page->perform(AgentsPageView::MenuItem::Action::remove,
                  agents.sessions.peek().at(key("claude", "s1")));
    settle();
    EXPECT_TRUE(page->showsEmptyState());
}

TEST_F(AgentsPageTest, TappingARowDropsTheFocusThenSelectsAndTheSelectionFollowsRemoval) {
    run(promptSubmit("claude", "a"));
    run(promptSubmit("codex", "b"));
    makePage();
    settle();
    const QString first = *page->selectedID();
    const QString second = first == key("claude", "a") ? key("codex", "b") : key("claude", "a");
    page->setPromptFocused(true);
    EXPECT_EQ(agents.composing.peek(), first);
    page->tap(second);
    settle();
    EXPECT_FALSE(page->isPromptFocused());
    EXPECT_EQ(agents.composing.peek(), std::nullopt);
    EXPECT_EQ(page->selectedID(), second);
    shot("second-selected");

    agents.dismiss(agents.sessions.peek().at(second));
    settle();
    EXPECT_EQ(page->selectedID(), first);
}

// A click into the field right after another row was chosen: on a busy machine the row's
// click and the field's come in one batch of window events, before the page's rebuild
// runs on the event loop; else after the rebuild, on the swap's first frame or later. In
// each case the chosen session's field takes the keys, typed text goes into its draft,
// and a Stop that then comes is held.
TEST_F(AgentsPageTest, AClickIntoTheFieldRightAfterChoosingARowTakesTheKeys) {
    enum class When { beforeTheRebuild, afterTheRebuild, afterTheFirstFrame, later };
    const std::pair<When, const char*> cases[] = {
        {When::beforeTheRebuild, "before the rebuild"},
        {When::afterTheRebuild, "after the rebuild"},
        {When::afterTheFirstFrame, "after the swap's first frame"},
        {When::later, "once the swap is over"},
    };
    const auto clickAt = [&](QPointF scenePoint) {
        const QPoint at = view.mapFromScene(scenePoint);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
    };
    int n = 0;
    for (const auto& [when, name] : cases) {
        SCOPED_TRACE(name);
        const QString a = QString("a%1").arg(n), b = QString("b%1").arg(n++);
        time.advance(1);
        run(promptSubmit("claude", a));
        time.advance(1);
        run(promptSubmit("codex", b));
        delete page;
        makePage();
        time.advance(1);
        settle();
        const QString other = key("claude", a);
        ASSERT_EQ(page->selectedID(), key("codex", b)) << "the latest session is shown";
        ASSERT_GE(page->rows().size(), 2);
        SessionRow* row = page->rows().at(1);
        const QPointF field =
            page->composer()->proxy()->mapToScene(page->composer()->proxy()->boundingRect().center());

        clickAt(row->mapToScene(row->boundingRect().center()));
        switch (when) {
        case When::beforeTheRebuild:
            break;
        case When::afterTheRebuild:
            processPostedEvents();
            break;
        case When::afterTheFirstFrame:
            processPostedEvents();
            time.advance(1.0 / 60);
            processPostedEvents();
            break;
        case When::later:
            processPostedEvents();
            time.advance(1);
            settle();
            break;
        }
        clickAt(field);
        settle();
        time.advance(1);
        settle();

        EXPECT_EQ(page->selectedID(), other);
        EXPECT_TRUE(page->isPromptFocused());
        EXPECT_EQ(agents.composing.peek(), other);
        EXPECT_TRUE(vm().isComposing());
        ASSERT_NE(page->composer(), nullptr);
        EXPECT_TRUE(page->composer()->field()->hasFocus());
        EXPECT_EQ(scene.focusItem(), page->composer()->proxy());
        type("next");
        EXPECT_EQ(draft(other), "next");
        auto stop = hook(stopHook("claude", a));
        EXPECT_TRUE(waitUntil([&] { return agents.heldStops.peek().contains(other); }))
            << "the Stop is held";
        page->setPromptFocused(false);
        EXPECT_EQ(stop->readToEnd(), QByteArray());
    }
}

// Another row chosen: the old conversation (header, chat, composer) fades out as the new
// one fades in, with the selection's spring; when the shown session goes away instead,
// the next one shows at once.
TEST_F(AgentsPageTest, ChoosingAnotherRowSwapsTheConversationWithTheSelectionSpring) {
    run(promptSubmit("claude", "a"));
    run(promptSubmit("codex", "b"));
    makePage();
    shot("swap-before");
    const QString first = *page->selectedID();
    const QString second = first == key("claude", "a") ? key("codex", "b") : key("claude", "a");
    ChatView* oldChat = page->chat();
    PromptComposer* oldComposer = page->composer();
    ASSERT_TRUE(oldChat && oldComposer);
    const auto shownChats = [&] {
        QList<ChatView*> out;
        for (QGraphicsItem* child : page->childItems())
            if (auto* chat = dynamic_cast<ChatView*>(child); chat && chat->isVisible())
                out.append(chat);
        return out;
    };

    page->tap(second);
    settle();
    time.advance(0.05);
    settle();
    render(scene, QRectF(0, 0, 640, 300), "swap-early");
    ChatView* newChat = page->chat();
    ASSERT_NE(newChat, oldChat);
    EXPECT_EQ(shownChats().size(), 2);
    EXPECT_GT(newChat->opacity(), 0.05);
    EXPECT_LT(newChat->opacity(), 0.95);
    EXPECT_NEAR(oldChat->opacity(), 1 - newChat->opacity(), 1e-9) << "a cross-fade";
    EXPECT_FALSE(oldChat->isEnabled()) << "the leaving chat takes no clicks";
    ASSERT_NE(page->composer(), nullptr);
    EXPECT_NEAR(page->composer()->opacity(), newChat->opacity(), 1e-9);
    EXPECT_NEAR(oldComposer->opacity(), oldChat->opacity(), 1e-9);
    time.advance(0.07);
    settle();
    render(scene, QRectF(0, 0, 640, 300), "swap-middle");
    EXPECT_GT(newChat->opacity(), 0.5) << "the spring is past its middle";

    time.advance(0.5); // the spring settles
    shot("swap-after");
    EXPECT_EQ(shownChats(), QList<ChatView*>{newChat});
    EXPECT_EQ(page->composer()->opacity(), 1) << "the new composer is fully shown";
    EXPECT_TRUE(page->composer()->isVisible());

    // The shown session removed: no cross-fade, the other one is there at once.
    agents.dismiss(agents.sessions.peek().at(second));
    settle();
    EXPECT_EQ(page->selectedID(), first);
    EXPECT_EQ(shownChats().size(), 1);
    EXPECT_EQ(page->chat()->opacity(), 1);
    EXPECT_EQ(page->composer()->opacity(), 1);
}

TEST_F(AgentsPageTest, LeavingTheScreenLetsGoOfTheHeldStop) {
    auto stop = heldWhileComposing();
    scene.removeItem(page);
    EXPECT_EQ(stop->readToEnd(), QByteArray());
    EXPECT_FALSE(vm().isComposing());
    EXPECT_EQ(agents.composing.peek(), std::nullopt);
}

TEST_F(AgentsPageTest, TheMenuAndHeaderOpenTheAppShowAndCopyTheFolder) {
    parts.install("com.anthropic.claudefordesktop");
    run(promptSubmit("claude", "s1"));
    makePage();
    settle();
    EXPECT_TRUE(page->showsOpenButton());
    const AgentMonitor::Session s = agents.sessions.peek().at(key("claude", "s1"));
    page->perform(AgentsPageView::MenuItem::Action::open, s);
    EXPECT_EQ(parts.launcher.launched,
              QList<QUrl>{QUrl::fromLocalFile("/apps/com.anthropic.claudefordesktop")});
    page->perform(AgentsPageView::MenuItem::Action::showInFinder, s);
    ASSERT_EQ(parts.fileViewer.revealed.size(), 1u);
    EXPECT_EQ(parts.fileViewer.revealed[0], QList<QUrl>{QUrl::fromLocalFile("/home/a/src/s1")});
    page->perform(AgentsPageView::MenuItem::Action::copyPath, s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/home/a/src/s1");
    shot("with-app");

    run(promptSubmit("codex", "c1"));
    page->tap(key("codex", "c1"));
    settle();
    EXPECT_FALSE(page->showsOpenButton()); // Codex's app is not installed
}

TEST_F(AgentsPageTest, ALongSessionColumnScrollsWithinThePage) {
    for (int i = 0; i < 8; ++i)
        run(promptSubmit("claude", QStringLiteral("s%1").arg(i)));
    makePage();
    settle();
    const QList<SessionRow*> rows = page->rows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_GT(rows.last()->y() + SessionRow::height, AgentsPageView::height);
    const auto wheel = [&](int delta) {
        QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
        event.setScenePos(QPointF(40, 100));
        event.setDelta(delta);
        event.setOrientation(Qt::Vertical);
        QCoreApplication::sendEvent(&scene, &event);
        settle();
    };
    // The rows below the page's edge draw nothing beyond it: not their titles, not their
    // status lines (drawn there, they would stay on screen under the notch).
    const QRectF below(0, AgentsPageView::height, AgentsPageView::columnWidth, 80);
    const QImage overflow =
        render(scene, QRectF(0, 0, AgentsPageView::columnWidth, AgentsPageView::height + 80),
               "column-edge");
    EXPECT_EQ(countPixels(overflow, below, [](QColor c) { return c.lightness() > 40; }), 0);
    wheel(-4000); // as far as it goes: the last row ends at the page's bottom
    EXPECT_DOUBLE_EQ(rows.last()->y() + SessionRow::height, AgentsPageView::height);
    shot("column-scrolled");
    wheel(4000);
    EXPECT_DOUBLE_EQ(rows.first()->y(), 0);
}

TEST_F(AgentsPageTest, ScreenReadersSeeTheRowsSelectThemAndUseTheComposer) {
    parts.install("com.anthropic.claudefordesktop");
    run(promptSubmit("claude", "app", "fix the build"));
    run(promptSubmit("codex", "lib", "add a test"));
    time.advance(70);
    run(stopHook("codex", "lib", "Added **one** test."));
    makePage();
    page->tap(key("claude", "app"));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
    const auto tree = [&] {
        settle();
        time.advance(0.25); // the composer's fade
        settle();
        return accessibleTree(root).join('\n').toStdString();
    };
    EXPECT_EQ(tree(), "Button 'Open Claude Code' [Press]\n"
                      "Heading 'app'\n"
                      "ListItem 'app' = 1:10 [Press,ShowMenu] {selected}\n"
                      "ListItem 'lib' = Done just now [Press,ShowMenu]\n"
                      "StaticText '1:10'\n"
                      "EditableText 'Next prompt, sent when Claude is done' [SetFocus]\n"
                      "Button 'Queue it for when this turn ends' {disabled}\n"
                      "StaticText 'fix the build'");
    // The rows (the header repeats the selected one's title).
    const auto row = [&](const QString& name) -> QAccessibleInterface* {
        for (int i = 0; i < root->childCount(); ++i)
            if (QAccessibleInterface* c = root->child(i);
                c->role() == QAccessible::ListItem && c->text(QAccessible::Name) == name)
                return c;
        return nullptr;
    };
    EXPECT_EQ(row("app")->text(QAccessible::Description), "/home/a/src/app");

    // The field takes the focus on request; typed text enables the button, which queues.
    accessiblePress(findAccessible(root, "Next prompt, sent when Claude is done"),
                    QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(page->isPromptFocused());
    EXPECT_TRUE(findAccessible(root, "Next prompt, sent when Claude is done")->state().editable);
    type("then lint");
    EXPECT_EQ(
        findAccessible(root, "Next prompt, sent when Claude is done")->text(QAccessible::Value),
        "then lint");
    accessiblePress(findAccessible(root, "Queue it for when this turn ends"),
                    QAccessibleActionInterface::pressAction());
    EXPECT_EQ(agents.sessions.peek().at(key("claude", "app")).queued, "then lint");
    const std::string queued = tree();
    EXPECT_NE(queued.find("StaticText 'Queued; it goes in when this turn ends.'"),
              std::string::npos)
        << queued;
    EXPECT_NE(queued.find("Grouping 'then lint'\n  Button 'Take it back to edit' [Press]"),
              std::string::npos)
        << queued;
    accessiblePress(findAccessible(root, "Take it back to edit"),
                    QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(page->composer()->field()->toPlainText(), "then lint");

    // The row's menu opens under it.
    accessiblePress(row("app"), QAccessibleActionInterface::showMenuAction());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) items << action->text();
    EXPECT_EQ(items, (QStringList{"Open com.anthropic", "Show in File Manager", "Copy Path"}));
    menu->close();

    // Selecting the other row is a tap: the done session has no composer and no open button.
    accessiblePress(row("lib"), QAccessibleActionInterface::pressAction());
    EXPECT_EQ(page->selectedID(), key("codex", "lib"));
    EXPECT_FALSE(page->isPromptFocused());
    EXPECT_EQ(tree(), "Heading 'lib'\n"
                      "ListItem 'app' = 1:10 [Press,ShowMenu]\n"
                      "ListItem 'lib' = Done just now [Press,ShowMenu] {selected}\n"
                      "StaticText 'Done just now'\n"
                      "StaticText 'add a test'\n"
                      "StaticText 'Added one test.'");
}

// Bright pixels where the field's caret stands (its upper half, clear of the last glyph).
static int caretPixels(QGraphicsScene& scene, PromptComposer& composer, const QString& name) {
    processPostedEvents();
    PromptField* field = composer.field();
    const QRect caret = field->cursorRect();
    const QPointF top =
        composer.proxy()->mapToScene(QPointF(field->viewport()->mapTo(field, caret.topLeft())));
    const QRectF area(top.x() - 0.5, top.y() + 1, 2, caret.height() / 2.0 - 1);
    render(scene, composer.sceneBoundingRect(), name + "-whole");
    const QImage image = render(scene, area, name);
    return countPixels(image, QRectF(QPointF(), area.size()), brighterThan(200));
}

// Once the field gives up the keys (a prompt sent with Return, or queued with the button
// and taken back) it shows no caret; while it has them, the caret shows.
TEST_F(AgentsPageTest, TheFieldShowsACaretOnlyWhileItHasTheKeys) {
    // A steady caret, so that a picture shows whether it is on.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    const auto restore = qScopeGuard([&] { hints->setCursorFlashTime(flashTime); });
    auto stop = heldWhileComposing();
    type("run it.");
    time.advance(0.3); // the composer fades in
    EXPECT_GT(caretPixels(scene, *page->composer(), "caret-typing"), 0) << "the caret shows";
    press(Qt::Key_Return);
    ASSERT_EQ(stop->readToEnd(), AgentMonitor::blockReply("run it."));
    settle();
    ASSERT_FALSE(page->isPromptFocused());
    EXPECT_EQ(caretPixels(scene, *page->composer(), "caret-sent"), 0);

    // Working again: a prompt queued with the button, then taken back into the field.
    page->setPromptFocused(true);
    type("then lint it.");
    EXPECT_GT(caretPixels(scene, *page->composer(), "caret-typing-queued"), 0);
    page->composer()->sendButton()->click();
    settle();
    ASSERT_FALSE(page->isPromptFocused());
    takeQueuedBack();
    ASSERT_EQ(page->composer()->field()->toPlainText(), "then lint it.");
    EXPECT_EQ(caretPixels(scene, *page->composer(), "caret-taken-back"), 0);
    // Typing goes nowhere: the field has no keys.
    type("x");
    EXPECT_EQ(page->composer()->field()->toPlainText(), "then lint it.");
}

// The page comes in blurred: its transition draws it, shrunk, into a picture of only what
// shows. A composer outside that picture is drawn by no painter at all, and says nothing.
TEST_F(AgentsPageTest, ComingInBlurredTheComposerOutsideThePictureIsLeftOut) {
    run(promptSubmit("claude", "one"));
    ASSERT_TRUE(waitUntil([&] { return agents.sessions.peek().size() == 1; }));
    LogCapture log;
    makePage();
    // As the notch's transitions draw it: faded and blurred, into a picture of their own.
    auto* effect = new LayerEffect;
    page->setGraphicsEffect(effect);
    settle();
    ASSERT_GT(findChild<PromptComposer>(page)
                  ->mapRectToScene(findChild<PromptComposer>(page)->boundingRect())
                  .top(),
              60);
    for (const double opacity : {0.02, 0.5}) {
        effect->setOpacity(opacity);
        effect->setBlurRadius(12 * (1 - opacity));
        // Only the top of the page shows.
        QImage image(640, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 640, 60), QRectF(0, 0, 640, 60));
        painter.end();
        time.advance(0.05);
        settle();
    }
    EXPECT_FALSE(log.contains(QStringLiteral("inactive painter")))
        << log.lines.join('\n').toStdString();
}

namespace {

// The notch's black body, under the page as in the panel.
class Body final : public QGraphicsObject {
public:
    QRectF boundingRect() const override { return {0, 0, 640, 300}; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->fillRect(boundingRect(), Qt::black);
    }
};

// The panel at the notch's size over a black body, shown; the body is where a page goes.
Body* showPanel(NotchPanel& panel) {
    panel.setFrame(QRect(0, 0, 640, 300));
    auto body = std::make_unique<Body>();
    Body* root = body.get();
    panel.setRootItem(std::move(body));
    panel.show();
    return root;
}

// The caret steady, so that every picture shows it.
struct SteadyCaret {
    SteadyCaret() { QGuiApplication::styleHints()->setCursorFlashTime(0); }
    ~SteadyCaret() { QGuiApplication::styleHints()->setCursorFlashTime(flashTime); }
    int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
};

} // namespace

// The caret inverts what lies beneath it. Drawn into a picture of the field's own, as
// for an opacity below one or a transition's layer, it must still cover its pixels: one
// of no coverage in an opaque notch is a hole through which a window without a
// compositor shows the desktop, and the panel's shape keeps it.
TEST_F(AgentsPageTest, TheFieldFadingInWithItsCaretCoversEveryPixelOfItsPlate) {
    SteadyCaret steady;
    run(promptSubmit("claude", "one"));
    makePage();
    settle();
    page->setPromptFocused(true);
    time.advance(0.3);
    settle();
    PromptComposer* composer = page->composer();
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(composer->field()->hasFocus());
    const QRectF plate = composer->mapRectToScene(composer->boundingRect());
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
        for (const double opacity : {1.0, 0.94, 0.5}) {
            SCOPED_TRACE(testing::Message() << ratio << "x, opacity " << opacity);
            composer->setOpacity(opacity);
            QImage image((QSizeF(640, 300) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::black);
            QPainter painter(&image);
            scene.render(&painter, QRectF(0, 0, 640, 300), QRectF(0, 0, 640, 300));
            painter.end();
            const QRect pixels =
                QRectF(plate.topLeft() * ratio, plate.size() * ratio).toAlignedRect();
            int uncovered = 0, bright = 0;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
                    uncovered += qAlpha(p) != 255;
                    bright += qGray(p) > 200 * opacity;
                }
            EXPECT_EQ(uncovered, 0);
            EXPECT_GT(bright, 0) << "the caret shows";
        }
    }
}

// A click into the field a moment after another session's row: the field fades in
// with its conversation, its caret on, and the panel's shape (no compositor) keeps the
// whole notch through every frame and after.
TEST_F(AgentsPageTest, AFieldClickedAsItFadesInLeavesNoHoleInThePanelsShape) {
    SteadyCaret steady;
    FakePanelWindows windows;
    windows.compositing = false;
    NotchPanel panel(windows);
    Body* root = showPanel(panel);
    run(promptSubmit("claude", "a"));
    time.advance(1);
    run(promptSubmit("codex", "b"));
    page = new AgentsPageView(agents, vm(), parts.environment);
    const auto gone = qScopeGuard([&] { delete std::exchange(page, nullptr); });
    page->setWidth(640);
    page->setParentItem(root);
    page->boundingRect();
    time.advance(1);
    settle();
    ASSERT_GE(page->rows().size(), 2);
    const auto holes = [&] {
        QCoreApplication::processEvents();
        return QRegion(0, 0, 640, 300) - panel.windowMask().value_or(QRegion());
    };
    ASSERT_TRUE(holes().isEmpty());
    const auto clickAt = [&](QPointF scenePoint) {
        const QPoint at = panel.mapFromScene(scenePoint);
        QTest::mousePress(panel.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(panel.viewport(), Qt::LeftButton, {}, at);
    };
    SessionRow* row = page->rows().at(1);
    const QPointF field = page->composer()->proxy()->mapToScene(
        page->composer()->proxy()->boundingRect().center());
    clickAt(row->mapToScene(row->boundingRect().center()));
    clickAt(field);
    ASSERT_TRUE(page->composer()->field()->hasFocus());
    int withHoles = 0;
    for (int frame = 0; frame < 60; ++frame) {
        time.advance(1.0 / 60);
        settle();
        withHoles += !holes().isEmpty();
    }
    EXPECT_EQ(withHoles, 0) << "frames whose shape has a hole in the notch";
    EXPECT_TRUE(holes().isEmpty());
}

// A click on another session's row and one into the field a few milliseconds later, read
// in one batch of window events: the keyboard stays with the panel throughout (given
// back between the two, the keys typed meanwhile would reach the other window). A row
// clicked on its own lets the keyboard go once the events are handled (the window gives it
// back a moment later, for a second press read later still), and a double click into the
// field takes it again.
TEST_F(AgentsPageTest, ARowThenTheFieldInOneBatchKeepsTheKeyboard) {
    FakePanelWindows windows;
    NotchPanel panel(windows);
    Body* root = showPanel(panel);
    run(promptSubmit("claude", "a"));
    time.advance(1);
    run(promptSubmit("codex", "b"));
    page = new AgentsPageView(agents, vm(), parts.environment);
    const auto gone = qScopeGuard([&] { delete std::exchange(page, nullptr); });
    page->setWidth(640);
    page->setParentItem(root);
    page->boundingRect();
    time.advance(1);
    settle();
    ASSERT_GE(page->rows().size(), 2);
    const auto clickAt = [&](QPointF scenePoint) {
        const QPoint at = panel.mapFromScene(scenePoint);
        QTest::mousePress(panel.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(panel.viewport(), Qt::LeftButton, {}, at);
    };
    const auto fieldPoint = [&] {
        return page->composer()->proxy()->mapToScene(
            page->composer()->proxy()->boundingRect().center());
    };
    const QWindow* window = panel.windowHandle();
    std::vector<bool>& changes = windows.focusChanges[window];

    clickAt(fieldPoint());
    QCoreApplication::processEvents();
    ASSERT_EQ(changes, std::vector<bool>{true}) << "the field takes the keyboard";
    for (int i : {1, 0}) {
        SessionRow* row = page->rows().at(i);
        clickAt(row->mapToScene(row->boundingRect().center()));
        clickAt(fieldPoint());
        QCoreApplication::processEvents();
        EXPECT_TRUE(page->composer()->field()->hasFocus());
        EXPECT_EQ(changes, std::vector<bool>{true}) << "row " << i;
    }

    SessionRow* row = page->rows().at(1);
    clickAt(row->mapToScene(row->boundingRect().center()));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, (std::vector<bool>{true, false})) << "a row on its own";
    EXPECT_FALSE(windows.focus.at(window));
    EXPECT_EQ(windows.focusChangesByClick[window], (std::vector<bool>{false, true}))
        << "let go by the row's click, the keyboard goes back a moment later";

    // Clicked again at once at the same spot, the field gets the second press as a double
    // click alone: it takes the keyboard as a press does.
    const QPoint at = panel.mapFromScene(fieldPoint());
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, panel.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(panel.viewport(), &twice);
    QTest::mouseRelease(panel.viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.scene()->focusItem(), page->composer()->proxy());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true})) << "a double click into the field";
}

// Qt lets a window go some 100 ms after the window system said it lost the keyboard: a
// click into the field in that gap takes the keyboard back, and the loss read afterwards
// takes the field's focus until the window is active again. The keyboard stays with the
// panel then, and the field has the focus again with the window; when another window
// truly took the keyboard, or the field goes meanwhile (a held turn ends with its focus),
// it is let go as before.
TEST_F(AgentsPageTest, AWindowLossReadLateKeepsTheKeyboardThatTheFieldTookBack) {
    FakePanelWindows windows;
    NotchPanel panel(windows);
    Body* root = showPanel(panel);
    run(promptSubmit("claude", "a"));
    page = new AgentsPageView(agents, vm(), parts.environment);
    const auto gone = qScopeGuard([&] { delete std::exchange(page, nullptr); });
    page->setWidth(640);
    page->setParentItem(root);
    page->boundingRect();
    time.advance(1);
    settle();
    const QPoint field = panel.mapFromScene(
        page->composer()->proxy()->mapToScene(page->composer()->proxy()->boundingRect().center()));
    const QWindow* window = panel.windowHandle();
    std::vector<bool>& changes = windows.focusChanges[window];
    const auto windowFocus = [&](QEvent::Type type) {
        QFocusEvent event(type, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(&panel, &event);
        QCoreApplication::processEvents();
    };

    enum class Case { lossReadLate, keyboardElsewhere, fieldGoes };
    for (const Case c : {Case::lossReadLate, Case::keyboardElsewhere, Case::fieldGoes}) {
        const bool elsewhere = c == Case::keyboardElsewhere;
        SCOPED_TRACE(int(c));
        page->composer()->setVisible(true);
        QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, field);
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->composer()->hasFocus());
        ASSERT_FALSE(changes.empty());
        ASSERT_EQ(changes.back(), true) << "the field takes the keyboard";
        const std::size_t asked = changes.size();
        windows.keyboardTakenElsewhere = elsewhere;
        windowFocus(QEvent::FocusOut);
        EXPECT_FALSE(page->composer()->hasFocus()) << "the scene keeps it for the window";
        if (c == Case::fieldGoes) {
            EXPECT_EQ(changes.size(), asked);
            page->composer()->setVisible(false);
            QCoreApplication::processEvents();
            EXPECT_EQ(changes.size(), asked + 1);
            EXPECT_EQ(changes.back(), false) << "let go with the field";
            windowFocus(QEvent::FocusIn);
        } else if (!elsewhere) {
            EXPECT_EQ(changes.size(), asked) << "the keyboard is not given away";
            windowFocus(QEvent::FocusIn);
            EXPECT_TRUE(page->composer()->hasFocus()) << "the field has it again";
            EXPECT_EQ(changes.size(), asked);
            // The next click into the field asks for the keyboard, should a window
            // manager have moved it on meanwhile.
            const std::size_t taken = windows.keyboardTaken[window].size();
            QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, field);
            QCoreApplication::processEvents();
            EXPECT_EQ(windows.keyboardTaken[window].size(), taken + 1);
            // Sent: the field lets the keyboard go at once.
            page->composer()->clearFocus();
            QCoreApplication::processEvents();
            EXPECT_EQ(changes.back(), false);
        } else {
            EXPECT_EQ(changes.size(), asked + 1);
            EXPECT_EQ(changes.back(), false) << "let go, as the keyboard is gone";
            windowFocus(QEvent::FocusIn);
        }
    }
}

// Openbox takes each press with a grab of its own and holds the pointer's later events
// until it passes the press on; the X server then reports the release held back meanwhile
// where the pointer went after it (the field clicked next), with the release's own time,
// and Qt moves the pointer there first in a move of that time. That release taps the row
// it went up on; a row pressed and truly left before the release is not chosen.
TEST_F(AgentsPageTest, AReleaseReportedWhereThePointerWentAfterItStillTapsTheRow) {
    FakePanelWindows windows;
    NotchPanel panel(windows);
    Body* root = showPanel(panel);
    run(promptSubmit("claude", "a"));
    time.advance(1);
    run(promptSubmit("codex", "b"));
    page = new AgentsPageView(agents, vm(), parts.environment);
    const auto gone = qScopeGuard([&] { delete std::exchange(page, nullptr); });
    page->setWidth(640);
    page->setParentItem(root);
    page->boundingRect();
    time.advance(1);
    settle();
    ASSERT_GE(page->rows().size(), 2);
    const QPoint field = panel.mapFromScene(
        page->composer()->proxy()->mapToScene(page->composer()->proxy()->boundingRect().center()));
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons, quint64 ms) {
        QMouseEvent event(type, at, panel.viewport()->mapToGlobal(at), Qt::LeftButton, buttons, {});
        event.setTimestamp(ms & 0xffffffffu); // the window system's clock wraps at 32 bits
        QApplication::sendEvent(panel.viewport(), &event);
    };
    struct Case {
        const char* name;
        quint64 moved, released; // milliseconds after the press
        bool chosen;
    };
    quint64 ms = 1000;
    // The session written to last stands first.
    const QString ids[] = {key("codex", "b"), key("claude", "a")};
    ASSERT_EQ(page->selectedID(), ids[0]);
    for (const Case& c : {Case{"held back, the same millisecond", 0, 0, true},
                          Case{"held back, released later", 3, 3, true},
                          Case{"held back, moved within the row before", 4, 4, true},
                          Case{"dragged off before the release", 30, 40, false},
                          Case{"dragged along the row, then off with the release", 30, 30, false},
                          Case{"dragged off as the clock wraps", 30, 40, false}}) {
        if (std::string_view(c.name).find("wraps") != std::string_view::npos)
            ms = 0xffffffffu - 20;
        const int other = page->selectedID() == ids[0] ? 1 : 0;
        SessionRow* row = page->rows().at(other);
        const QPoint at = panel.mapFromScene(row->mapToScene(row->boundingRect().center()));
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, ms);
        if (std::string_view(c.name).find("within") != std::string_view::npos)
            send(QEvent::MouseMove, at + QPoint(2, 1), Qt::LeftButton, ms + 1);
        if (std::string_view(c.name).find("along") != std::string_view::npos)
            send(QEvent::MouseMove, at + QPoint(3 * QApplication::startDragDistance(), 0),
                 Qt::LeftButton, ms + 10);
        send(QEvent::MouseMove, field, Qt::LeftButton, ms + c.moved);
        send(QEvent::MouseButtonRelease, field, Qt::NoButton, ms + c.released);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->selectedID() == ids[other], c.chosen) << c.name;
        if (!c.chosen) page->rows().at(other)->onTap();
        ms += 1000;
        time.advance(1);
        settle();
    }
}
