#include "app/Updates.h"
#include "calendar/CalendarController.h"
#include "core/AppSettings.h"
#include "platform/LaunchAtLogin.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeAccessibility.h"
#include "fakes/FakeApplicationIcons.h"
#include "fakes/FakeCalendarStore.h"
#include "fakes/FakeLoginItems.h"
#include "fakes/FakeSystemAudio.h"
#include "nowplaying/NowPlayingController.h"
#include "player/AudioVisualizer.h"
#include "settings/AboutSettingsPane.h"
#include "settings/BugReportRow.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "settings/previews/PreviewEnvironment.h"
#include "settings/previews/PreviewHost.h"
#include "settings/previews/PreviewTile.h"
#include "support/ManualScheduler.h"
#include "support/AccessibleTree.h"
#include "support/TestEnvironment.h"
#include "ui/AnimationClock.h"
#include "ui/SnapshotFolder.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A source that does nothing: the tests only switch the controller's kind.
class IdleSource final : public NowPlayingSource {
public:
    void start() override {}
    void stop() override {}
    void send(NowPlayingCommand) override {}
    void seek(double) override {}
};

void save(QWidget& widget, const QString& name) {
    const QString path = test::snapshotPath(name);
    QDir().mkpath(QFileInfo(path).path());
    widget.grab().save(path);
}

QColor pixel(QWidget& widget, QPoint at) {
    return widget.grab().toImage().pixelColor(at * widget.devicePixelRatioF());
}

class SettingsWindowTest : public testing::Test {
protected:
    QListWidgetItem* row(SettingsView& view, SettingsPane pane) {
        for (int i = 0; i < view.sidebar()->count(); ++i) {
            QListWidgetItem* item = view.sidebar()->item(i);
            if (item->text() == settings_pane::title(pane)) return item;
        }
        return nullptr;
    }

    PreferenceDomain preferences;
    AppSettings settings{preferences};
    test::FakeLoginItems loginItems;
    LaunchAtLogin launchAtLogin{loginItems};
    test::ManualTime time;
    // What the settings previews' demonstrations wait on, where a test installs it.
    test::ManualScheduler demos;
    test::FakeApplicationIcons icons;
    NowPlayingController nowPlaying{settings, {time.scheduler, time.clock, icons, nullptr}};
    test::FakeSystemAudio audio;
    AudioVisualizer visualizer{audio, time.scheduler};
    test::FakeCalendarStore calendarStore;
    CalendarController calendar{calendarStore, preferences, time.scheduler, time.clock};
    Updates updates;
    int setups = 0;
    int quits = 0;
    test::FakeAccessibility accessibility;
    SettingsWindowController controller{
        settings, launchAtLogin,        nowPlaying,          visualizer,   calendar,
        updates,  [this] { ++setups; }, [this] { ++quits; }, accessibility};
};

} // namespace

TEST_F(SettingsWindowTest, ShowBuildsOneWindowAndRaisesItAgain) {
    EXPECT_EQ(controller.window(), nullptr);
    loginItems.current = LoginItems::Status::enabled;
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Velmora Settings");
    EXPECT_EQ(window->size(), QSize(720, 520));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 1);
    // The login item's state changed while no window was open: read at show().
    EXPECT_EQ(launchAtLogin.status(), LoginItems::Status::enabled);

    test::processPostedEvents();
    // Opened with no control focused.
    EXPECT_TRUE(window->focusWidget() == nullptr || window->focusWidget() == window);

    loginItems.current = LoginItems::Status::notRegistered;
    controller.show();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(launchAtLogin.status(), LoginItems::Status::notRegistered);
    save(*window, "window");
}

// On a short screen (1920 x 1080 at twice the size, less a panel) the window's title bar
// stays on screen; the content keeps its width and shrinks no further than the view allows.
TEST(SettingsWindowFit, TheWindowFitsBelowTheTopOfTheAvailableArea) {
    struct Case {
        QRect available;
        QRect content;
    } const cases[] = {
        {{0, 0, 1512, 982}, {396, 231, 720, 520}},  // room to spare: centred
        {{0, 27, 960, 513}, {120, 59, 720, 481}},   // below a top panel, as tall as fits
        {{0, 0, 756, 491}, {18, 32, 720, 459}},     // what is left, title bar included
        {{0, 0, 1024, 400}, {152, 32, 720, 440}},   // never shorter than the view allows
        {{100, 0, 1280, 584}, {380, 32, 720, 520}}, // just room for it, centred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available.height());
        EXPECT_EQ(SettingsWindowController::fittedContent(c.available, 440), c.content);
    }
}

TEST_F(SettingsWindowTest, AClosedWindowGoesOneTurnLaterUnlessShownAgain) {
    controller.show();
    test::processPostedEvents();
    QPointer<QWidget> first = controller.window();
    settings_pane::select(settings, SettingsPane::about);

    // Closed and shown again within the same turn: the same window stays.
    first->close();
    controller.show();
    test::processPostedEvents();
    EXPECT_EQ(controller.window(), first.data());
    EXPECT_TRUE(first->isVisible());

    first->move(first->pos() + QPoint(13, 7));
    const QPoint moved = first->pos();
    first->close();
    EXPECT_EQ(controller.window(), first.data()); // still held this turn
    test::processPostedEvents();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(first.isNull());

    // A new window, on the pane chosen before and at the saved place.
    controller.show();
    ASSERT_NE(controller.window(), nullptr);
    EXPECT_EQ(controller.view()->shownPane(), SettingsPane::about);
    EXPECT_EQ(controller.window()->pos(), moved);
}

TEST_F(SettingsWindowTest, SidebarFollowsAndWritesTheStoredPane) {
    preferences.set(QStringLiteral("About"), QStringLiteral("settingsPane")); // wrong case
    SettingsView view(
        settings, launchAtLogin, nowPlaying, calendar, visualizer, updates, [] {}, accessibility);
    EXPECT_EQ(view.shownPane(), SettingsPane::general);
    EXPECT_EQ(view.sidebar()->currentItem(), row(view, SettingsPane::general));
    EXPECT_EQ(view.detailTitle()->text(), "General");
    EXPECT_EQ(view.sidebar()->width(), 200);
    EXPECT_GE(view.minimumWidth(), 700);
    EXPECT_GE(view.minimumHeight(), 440);

    // Eleven rows, every one a pane, in three sections of four, six and one: a section
    // begins where a row's label (drawn at the bottom of its row) stands further below the
    // one before it than the first row is high.
    QListWidget* sidebar = view.sidebar();
    ASSERT_EQ(sidebar->count(), 11);
    const int rowHeight = sidebar->visualItemRect(sidebar->item(0)).height();
    QList<int> sections{1};
    for (int i = 1; i < sidebar->count(); ++i) {
        const int step = sidebar->visualItemRect(sidebar->item(i)).bottom() -
                         sidebar->visualItemRect(sidebar->item(i - 1)).bottom();
        if (step > rowHeight)
            sections << 1;
        else
            ++sections.last();
    }
    EXPECT_EQ(sections, QList<int>({4, 6, 1}));

    // A click stores the pane; the detail is built afresh.
    view.sidebar()->setCurrentItem(row(view, SettingsPane::about));
    EXPECT_EQ(settings.settingsPane(), "about");
    test::processPostedEvents();
    EXPECT_EQ(view.shownPane(), SettingsPane::about);
    EXPECT_NE(qobject_cast<AboutSettingsPane*>(view.detailView()), nullptr);
    EXPECT_EQ(view.detailTitle()->text(), "About");

    // Clearing the selection or clicking the same row changes nothing.
    QWidget* about = view.detailView();
    view.sidebar()->setCurrentItem(nullptr);
    view.sidebar()->setCurrentItem(row(view, SettingsPane::about));
    test::processPostedEvents();
    EXPECT_EQ(settings.settingsPane(), "about");
    EXPECT_EQ(view.detailView(), about);

    // A write from elsewhere switches the highlight, the detail and its title.
    settings_pane::select(settings, SettingsPane::pages);
    test::processPostedEvents();
    EXPECT_EQ(view.sidebar()->currentItem(), row(view, SettingsPane::pages));
    EXPECT_EQ(view.detailTitle()->text(), "Pages");
    EXPECT_EQ(view.shownPane(), SettingsPane::pages);
}

TEST_F(SettingsWindowTest, ClicksOnEmptySidebarSpaceKeepTheHighlight) {
    SettingsView view(
        settings, launchAtLogin, nowPlaying, calendar, visualizer, updates, [] {}, accessibility);
    view.resize(760, 640);
    view.QWidget::show();
    test::processPostedEvents();
    view.sidebar()->setCurrentItem(row(view, SettingsPane::pages));
    test::processPostedEvents();
    QListWidget* sidebar = view.sidebar();
    const QRect last = sidebar->visualItemRect(sidebar->item(sidebar->count() - 1));
    ASSERT_LT(last.bottom() + 20, sidebar->viewport()->height()) << "empty space below the rows";
    // The gap between the first two sections: below General's section, above Music.
    const QRect displays = sidebar->visualItemRect(row(view, SettingsPane::displays));
    const QRect music = sidebar->visualItemRect(row(view, SettingsPane::music));
    const QPoint gap(music.center().x(), displays.bottom() + 4);
    ASSERT_LT(gap.y(), music.top() + 10);
    const QPoint places[] = {QPoint(sidebar->viewport()->width() / 2, last.bottom() + 15), gap};
    for (const QPoint& at : places) {
        SCOPED_TRACE(at.y());
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, at);
        test::processPostedEvents();
        EXPECT_TRUE(row(view, SettingsPane::pages)->isSelected()) << "the highlight stays";
        EXPECT_EQ(sidebar->selectedItems().size(), 1);
        EXPECT_EQ(settings.settingsPane(), "pages");
        EXPECT_EQ(view.shownPane(), SettingsPane::pages);
    }
}

// A screen reader picks a pane with the row's own action (AT-SPI's Toggle), which selects
// the row without making it current.
TEST_F(SettingsWindowTest, ARowsAccessibleActionChoosesItsPane) {
    SettingsView view(
        settings, launchAtLogin, nowPlaying, calendar, visualizer, updates, [] {}, accessibility);
    view.resize(760, 640);
    view.QWidget::show();
    test::processPostedEvents();
    QListWidget* sidebar = view.sidebar();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar);
    ASSERT_NE(list, nullptr);
    // Every row a screen reader finds names a pane: the gaps between sections are no rows.
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 11);
    for (int r = 0; r < table->rowCount(); ++r) {
        QAccessibleInterface* cell = table->cellAt(r, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(cell->text(QAccessible::Name).isEmpty()) << "row " << r;
    }
    const auto act = [&](SettingsPane pane) {
        const QModelIndex index = sidebar->indexFromItem(row(view, pane));
        QAccessibleInterface* cell = list->tableInterface()->cellAt(index.row(), index.column());
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(cell->actionInterface(), nullptr);
        cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        test::processPostedEvents();
    };
    for (const SettingsPane pane : {SettingsPane::about, SettingsPane::timer, SettingsPane::timer}) {
        SCOPED_TRACE(settings_pane::title(pane).toStdString());
        act(pane);
        EXPECT_EQ(view.shownPane(), pane);
        EXPECT_EQ(view.detailTitle()->text(), settings_pane::title(pane));
        EXPECT_EQ(sidebar->selectedItems(), QList<QListWidgetItem*>{row(view, pane)});
        EXPECT_EQ(sidebar->currentItem(), row(view, pane));
    }
}

TEST_F(SettingsWindowTest, AboutPaneShowsVersionNotesAndTheNowPlayingSource) {
    AboutSettingsPane::Bundle bundle;
    bundle.shortVersion = std::nullopt;
    bundle.build = "57";
    bundle.notes = {{{"A long first paragraph about everything that changed in this version of "
                      "the app, long enough to wrap inside the sheet.",
                      false, false}},
                    {{"Bold", true, false}, {" and plain", false, false}}};
    AboutSettingsPane pane(settings, nowPlaying, updates, bundle);
    pane.resize(520, 520);
    EXPECT_EQ(AboutSettingsPane::version(bundle), "Version dev (57)");
    EXPECT_EQ(AboutSettingsPane::version({"1.4", std::nullopt, {}}), "Version 1.4 (\u2013)");
    ASSERT_NE(pane.findChild<QLabel*>("aboutVersion"), nullptr);
    EXPECT_EQ(pane.findChild<QLabel*>("aboutVersion")->text(), "Version dev (57)");

    EXPECT_EQ(pane.sourceLabel()->text(), "Checking…");
    EXPECT_EQ(pane.sourceLabel()->symbol(), "hourglass");
    nowPlaying.use(std::make_shared<IdleSource>(), NowPlayingController::SourceKind::appleScript);
    test::processPostedEvents();
    EXPECT_EQ(pane.sourceLabel()->text(), "Fallback players");
    EXPECT_EQ(pane.sourceLabel()->symbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(pane.sourceLabel()->color(), SystemColors::orange());
    EXPECT_EQ(pane.sourceFooter()->text(),
              AboutSettingsPane::source(NowPlayingController::SourceKind::appleScript).footer);
    pane.show();
    save(pane, "about");

    ASSERT_NE(pane.whatsNewButton(), nullptr);
    EXPECT_FALSE(pane.showsNotes());
    pane.whatsNewButton()->click();
    ASSERT_TRUE(pane.showsNotes());
    ReleaseNotesSheet* sheet = pane.notesSheet();
    EXPECT_EQ(sheet->title()->text(), "What's new in dev");
    EXPECT_EQ(sheet->size(), QSize(470, 430));
    save(*sheet, "releaseNotes");
    // Return closes the sheet.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(sheet, &enter);
    test::processPostedEvents();
    EXPECT_FALSE(pane.showsNotes());

    // Without notes there is no row and no sheet.
    AboutSettingsPane bare(settings, nowPlaying, updates, {"1.4", "57", {}});
    EXPECT_EQ(bare.whatsNewButton(), nullptr);
    bare.showNotes();
    EXPECT_FALSE(bare.showsNotes());
}

TEST_F(SettingsWindowTest, AboutPaneRenders) {
    settings_pane::select(settings, SettingsPane::about);
    controller.show();
    test::processPostedEvents();
    QWidget& window = *controller.window();
    save(window, "aboutInWindow");
    auto* about = qobject_cast<AboutSettingsPane*>(controller.view()->detailView());
    ASSERT_NE(about, nullptr);
    // The icon is drawn: its centre is not the window's background.
    QLabel* icon = about->findChild<QLabel*>("aboutIcon");
    ASSERT_NE(icon, nullptr);
    const QPoint centre = icon->mapTo(&window, icon->rect().center());
    EXPECT_NE(pixel(window, centre), window.palette().color(QPalette::Window));
    // The bug-report row sits inside the pane's width.
    const QRect rowRect(about->bugReportRow()->mapTo(about, QPoint()),
                        about->bugReportRow()->size());
    EXPECT_TRUE(about->rect().contains(rowRect)) << rowRect.x() << "," << rowRect.width();
}

// Every control of every pane has a name a screen reader can say: Qt's own for widgets,
// the declared ones for the drawn previews and tiles in their graphics views.
TEST_F(SettingsWindowTest, EveryPanesControlsHaveNames) {
    settings.setReplaceSystemHUD(true);
    SettingsView view(
        settings, launchAtLogin, nowPlaying, calendar, visualizer, updates, [] {}, accessibility);
    view.resize(720, 520);
    view.QWidget::show();
    const QSet<QAccessible::Role> controls{
        QAccessible::PushButton, QAccessible::Button,   QAccessible::CheckBox,
        QAccessible::RadioButton, QAccessible::Slider,  QAccessible::SpinBox,
        QAccessible::ComboBox,   QAccessible::EditableText, QAccessible::ButtonMenu,
        QAccessible::ListItem,   QAccessible::PageTab};
    std::function<void(QAccessibleInterface*, QStringList&, const QString&)> walk =
        [&](QAccessibleInterface* e, QStringList& unnamed, const QString& path) {
            for (int i = 0; i < e->childCount(); ++i) {
                QAccessibleInterface* c = e->child(i);
                if (!c || c->state().invisible) continue;
                const QString here = path + "/" + test::accessibleLine(c);
                if (controls.contains(c->role()) && c->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << here;
                walk(c, unnamed, here);
            }
        };
    for (SettingsPane pane : settings_pane::allCases()) {
        settings_pane::select(settings, pane);
        test::processPostedEvents();
        QStringList unnamed;
        walk(QAccessible::queryAccessibleInterface(view.detailView()), unnamed,
             settings_pane::title(pane));
        EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join('\n').toStdString();
    }

    // The drawn parts of the Appearance pane: the pictures and the design tiles.
    settings_pane::select(settings, SettingsPane::appearance);
    test::processPostedEvents();
    QStringList drawn;
    for (QGraphicsView* host : view.detailView()->findChildren<QGraphicsView*>())
        drawn << test::accessibleTree(QAccessible::queryAccessibleInterface(host));
    EXPECT_EQ(drawn.join('\n').toStdString(),
              "Button 'Notch' [Press]\n"
              "Button 'Dynamic Island' [Press] {selected}\n"
              "Graphic 'Glass preview'");
}

// Tab stops only at controls: every widget that Tab reaches says what it is, and a picture
// or the scrolling form itself is no stop.
TEST_F(SettingsWindowTest, TabReachesOnlyNamedControls) {
    settings.setReplaceSystemHUD(true);
    SettingsView view(
        settings, launchAtLogin, nowPlaying, calendar, visualizer, updates, [] {}, accessibility);
    view.resize(720, 520);
    view.QWidget::show();
    for (SettingsPane pane : settings_pane::allCases()) {
        settings_pane::select(settings, pane);
        test::processPostedEvents();
        QStringList stops;
        for (QWidget* widget : view.detailView()->findChildren<QWidget*>()) {
            // A graphics view's viewport hands the focus to the view.
            if (!widget->isVisibleTo(&view) || !(widget->focusPolicy() & Qt::TabFocus) ||
                widget->focusProxy())
                continue;
            // A drawn picker is a stop when it holds buttons (its tiles take the focus).
            if (auto* host = qobject_cast<QGraphicsView*>(widget)) {
                const QString drawn =
                    test::accessibleTree(QAccessible::queryAccessibleInterface(host)).join('\n');
                if (!drawn.contains("Button '")) stops << "a picture: " + drawn;
                continue;
            }
            if (QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).isEmpty())
                stops << QString::fromLatin1(widget->metaObject()->className()) + " " +
                             widget->objectName();
        }
        EXPECT_TRUE(stops.isEmpty())
            << settings_pane::title(pane).toStdString() << ":\n"
            << stops.join('\n').toStdString();
    }
}

// The panes with choice tiles and chips draw the same on every paint, their symbols
// included, at one and two pixels per point: the first paint fills each symbol's outline,
// later ones copy pictures of them, and the widgets stand at offsets in the window.
TEST_F(SettingsWindowTest, PanesDrawAlikeOnTheirFirstAndLaterPaints) {
    // The symbols' pictures go a second after the last was drawn, on this clock's time.
    AnimationClock clock(time.scheduler);
    AnimationClock::setShared(&clock);
    // The previews' demonstrations (the timer style's countdown, 30 frames a second; the
    // HUD placements' rising level) wait on a scheduler that never moves, so they hold
    // their first state. On the machine's time they went on while events were handled, the
    // further the slower the machine, and drew their symbols again after each wait below.
    PreviewEnvironment::setShared({&clock, &demos, &time.clock, &accessibility});
    const auto unshare = qScopeGuard([] {
        PreviewEnvironment::setShared({});
        AnimationClock::setShared(nullptr);
    });
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    test::processPostedEvents();
    const std::pair<SettingsPane, const char*> panes[] = {
        {SettingsPane::appearance, "appearance"}, {SettingsPane::displays, "displays"},
        {SettingsPane::timer, "timer"},           {SettingsPane::status, "status"},
        {SettingsPane::pages, "pages"},
    };
    for (const auto& [pane, name] : panes) {
        settings_pane::select(settings, pane);
        test::processPostedEvents();
        for (const int density : {1, 2}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(density) + "x");
            // A repaint the window system asks for on its own time may draw symbols again
            // while events are handled: their pictures go once time passes again.
            for (int tries = 0; tries < 10 && (tries == 0 || symbolPicturesKept() != 0);
                 ++tries) {
                time.advance(1.5);
                test::processPostedEvents();
            }
            if (symbolPicturesKept() != 0) {
                ADD_FAILURE() << "symbol pictures kept before the first paint";
                continue;
            }
            QImage paints[3];
            for (int i = 0; i < 3; ++i) {
                paints[i] = QImage(window->size() * density, QImage::Format_ARGB32_Premultiplied);
                paints[i].setDevicePixelRatio(density);
                paints[i].fill(Qt::transparent);
                window->render(&paints[i]);
            }
            for (const int i : {0, 2}) {
                const QString path =
                    test::snapshotPath(QStringLiteral("%1-%2x-%3").arg(name).arg(density).arg(
                        i == 0 ? "first" : "later"));
                QDir().mkpath(QFileInfo(path).path());
                paints[i].save(path);
            }
            for (const int i : {1, 2}) {
                int worst = 0, differing = 0;
                for (int y = 0; y < paints[0].height(); ++y)
                    for (int x = 0; x < paints[0].width(); ++x) {
                        const QRgb a = paints[0].pixel(x, y), b = paints[i].pixel(x, y);
                        const int d = std::max({std::abs(qRed(a) - qRed(b)),
                                                std::abs(qGreen(a) - qGreen(b)),
                                                std::abs(qBlue(a) - qBlue(b)),
                                                std::abs(qAlpha(a) - qAlpha(b))});
                        worst = std::max(worst, d);
                        differing += d > 0;
                    }
                EXPECT_LE(worst, 3) << "paint " << i << ", " << differing << " pixels differ";
            }
        }
    }
}

// A row of choice tiles leaves its end tiles room at the sides for their focus rings
// (4 points out) and the sideways reach of their shadows (8 points), inside the view that
// shows them and the group around it.
TEST_F(SettingsWindowTest, ChoiceTilesHaveRoomForTheirRingsAndShadows) {
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    for (const SettingsPane pane : {SettingsPane::appearance, SettingsPane::displays,
                                    SettingsPane::timer, SettingsPane::status}) {
        SCOPED_TRACE(settings_pane::title(pane).toStdString());
        settings_pane::select(settings, pane);
        test::processPostedEvents();
        int tiles = 0;
        for (PreviewHost* host : window->findChildren<PreviewHost*>()) {
            if (!host->isVisible()) continue;
            QWidget* viewport = host->view()->viewport();
            std::vector<PreviewTile*> found;
            std::function<void(QGraphicsItem*)> find = [&](QGraphicsItem* item) {
                if (auto* tile = dynamic_cast<PreviewTile*>(item)) found.push_back(tile);
                for (QGraphicsItem* child : item->childItems())
                    find(child);
            };
            find(host->item());
            for (PreviewTile* tile : found) {
                ++tiles;
                const QRect reach =
                    host->view()
                        ->mapFromScene(
                            tile->mapRectToScene(tile->previewRect().adjusted(-8, -4, 8, 4)))
                        .boundingRect();
                EXPECT_TRUE(viewport->rect().contains(reach))
                    << tile->title().toStdString() << " reaches x " << reach.left() << " to "
                    << reach.right() << " in a view " << viewport->width() << " wide";
            }
            const auto* group = host->parentWidget()->parentWidget();
            ASSERT_NE(group, nullptr);
            EXPECT_TRUE(group->contentsRect().contains(
                QRect(host->mapTo(group, QPoint()), host->size())));
        }
        EXPECT_GE(tiles, 2);
    }
}

// Escape and Ctrl+W close the window as they close a desktop dialog, whichever control
// has the focus; Ctrl+Q quits as the tray menu's "Quit Velmora" does.
TEST_F(SettingsWindowTest, EscapeAndCtrlWCloseTheWindowAndCtrlQQuits) {
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } closers[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier},
                   {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const auto& c : closers) {
        SCOPED_TRACE(c.name);
        settings_pane::select(settings, SettingsPane::general);
        controller.show();
        test::processPostedEvents();
        QPointer<QWidget> window = controller.window();
        ASSERT_TRUE(window);
        QApplication::setActiveWindow(window);
        auto* sidebar = controller.view()->sidebar();
        sidebar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sidebar, c.key, c.modifiers);
        test::processPostedEvents();
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(controller.window(), nullptr);
    }
    EXPECT_EQ(quits, 0);

    controller.show();
    test::processPostedEvents();
    QWidget* window = controller.window();
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(controller.window(), window);
}

// Escape in an open pop-up closes the pop-up, not the window.
TEST_F(SettingsWindowTest, EscapeClosesAnOpenPopUpFirst) {
    settings_pane::select(settings, SettingsPane::music);
    controller.show();
    test::processPostedEvents();
    QWidget* window = controller.window();
    QApplication::setActiveWindow(window);
    auto* picker = window->findChild<QComboBox*>(QStringLiteral("pauseBehavior"));
    ASSERT_NE(picker, nullptr);
    picker->showPopup();
    test::processPostedEvents();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    test::processPostedEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(controller.window(), window);
    EXPECT_TRUE(window->isVisible());
}
