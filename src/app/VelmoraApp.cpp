/*
 * Describes the tray menu as a list of plain entries, turns that list into Qt actions, and keeps
 * the menu in a bus item or an X tray item. The work is done in rebuild, which runs inside an
 * observation loop, so a change to a value it read leads to another pass. The top QMenu is emptied
 * and refilled rather than replaced, because the tray items were handed that very object. Key
 * presses from the menu and its submenus come back through eventFilter, which finds the matching
 * action in the current tree and triggers it.
 */
#include "app/VelmoraApp.h"

#include "activity/ActivityCenter.h"
#include "app/Updates.h"
#include "core/AppSettings.h"
#include "core/ObservationLoop.h"
#include "platform/TrayHost.h"
#include "timer/TimerController.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace velmora {

VelmoraApp::VelmoraApp(AppSettings& settings, TimerController& timer, ActivityCenter& activities,
                       const Updates& updates, const TrayHost& trayHost, Actions actions,
                       QIcon icon)
    : m_settings(settings)
    , m_timer(timer)
    , m_activities(activities)
    , m_updates(updates)
    , m_trayHost(trayHost)
    , m_actions(std::move(actions))
    , m_icon(std::move(icon))
    , m_menu(std::make_unique<QMenu>()) {
    // The submenus get the same filter in fill, because keys go to whichever popup is open.
    m_menu->installEventFilter(this);
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        if (m_actions.menuOpened) m_actions.menuOpened();
    });
    // The callback holds a QPointer because a run may come after the object is gone; the pointer
    // is then null and no member is touched.
    keepObserving([self = QPointer<VelmoraApp>(this)] {
        if (!self) return;
        self->rebuild();
    });
}

// Defined here because the header only forward-declares QMenu, and unique_ptr needs the full type
// to delete it. Members go in reverse order, so both tray items are destroyed before the menu they
// were given.
VelmoraApp::~VelmoraApp() = default;

QString VelmoraApp::presetTitle(qint64 minutes) {
    // Division truncates towards zero, so -90 would give -1 and -30, match neither test below and
    // yield an empty title; here it becomes "-90 min".
    if (minutes < 0) return QString::number(minutes) + QStringLiteral(" min");
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    QStringList parts;
    if (hours > 0) parts << QStringLiteral("%1 hr").arg(hours);
    // 90 gives 1 and 30, so "1 hr, 30 min"; 120 leaves no rest, so "2 hr". The test for zero hours
    // makes 0 read "0 min" instead of nothing.
    if (rest > 0 || hours == 0) parts << QStringLiteral("%1 min").arg(rest);
    return parts.join(QStringLiteral(", "));
}

void VelmoraApp::setTheaterMode(bool isOn) {
    if (m_settings.theaterMode() == isOn) return;
    m_settings.setTheaterMode(isOn);
    m_activities.show(TransientActivity::theater(isOn));
}

QList<VelmoraApp::Entry> VelmoraApp::entries() {
    using Kind = Entry::Kind;
    QList<Entry> out;
    out << Entry{Kind::button, QStringLiteral("Toggle Notch"), QStringLiteral("Ctrl+N"),
                 false,        m_actions.toggleNotch,          {}};
    // The action captures the value the menu showed, not the one at click time. If the setting was
    // switched in between, the click asks for the value it already holds and setTheaterMode
    // returns without showing an activity.
    const bool theater = m_settings.theaterMode();
    out << Entry{Kind::toggle,
                 QStringLiteral("Theater Mode"),
                 {},
                 theater,
                 [this, theater] { setTheaterMode(!theater); },
                 {}};

    Entry timer{Kind::submenu, QStringLiteral("Timer"), {}, false, {}, {}};
    for (const qint64 minutes : m_settings.timerPresets()) {
        timer.children << Entry{Kind::button,
                                presetTitle(minutes),
                                {},
                                false,
                                [this, minutes] { m_timer.start(static_cast<int>(minutes)); },
                                {}};
    }
    // Only a running or paused timer can be cancelled, so in other states the submenu ends with
    // the presets.
    const auto& state = m_timer.state();
    if (std::holds_alternative<TimerController::Running>(state) ||
        std::holds_alternative<TimerController::Paused>(state)) {
        timer.children << Entry{Kind::divider, {}, {}, false, {}, {}};
        timer.children << Entry{Kind::button, QStringLiteral("Cancel Timer"), {},
                                false,        [this] { m_timer.cancel(); },   {}};
    }
    // The list takes a copy, so the children must all be in place by now.
    out << timer;

    if (m_updates.hasController())
        out << Entry{Kind::button, QStringLiteral("Check for Updates…"), {}, false, {}, {}};
    if (m_actions.showSettings)
        out << Entry{Kind::button, QStringLiteral("Settings…"), QStringLiteral("Ctrl+,"),
                     false,        m_actions.showSettings,      {}};
    out << Entry{Kind::divider, {}, {}, false, {}, {}};
    out << Entry{Kind::button,
                 QStringLiteral("Quit Velmora"),
                 QStringLiteral("Ctrl+Q"),
                 false,
                 m_actions.quit,
                 {}};
    return out;
}

namespace {

// `keys` hears the keys pressed in every menu of the tree.
void fill(QMenu& menu, const QList<VelmoraApp::Entry>& entries, QObject* keys) {
    using Kind = VelmoraApp::Entry::Kind;
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case Kind::divider:
            menu.addSeparator();
            break;
        case Kind::submenu: {
            QMenu* sub = menu.addMenu(entry.title);
            // The submenu is a child of the menu it was added to, which therefore owns it; the
            // filter object stays the same at every depth.
            sub->installEventFilter(keys);
            fill(*sub, entry.children, keys);
            break;
        }
        case Kind::button:
        case Kind::toggle: {
            QAction* action = menu.addAction(entry.title);
            if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
            if (entry.kind == Kind::toggle) {
                action->setCheckable(true);
                // Setting the check mark emits toggled but not triggered, so building the menu
                // does not run the entry's action.
                action->setChecked(entry.checked);
            }
            // With the action as the context object, the connection ends when the action is
            // deleted. An empty function is not connected, since calling one throws.
            if (entry.action) QObject::connect(action, &QAction::triggered, action, entry.action);
            break;
        }
        }
    }
}

// The enabled item of the tree whose shortcut is `keys`, or none.
QAction* actionFor(const QMenu& menu, const QKeySequence& keys) {
    for (QAction* action : menu.actions()) {
        // Skipping a disabled or hidden submenu item also skips everything inside it.
        if (!action->isEnabled() || !action->isVisible()) continue;
        if (const QMenu* sub = action->menu()) {
            // The search goes depth first in menu order and the first match wins; without a match
            // in the submenu it goes on with the next item.
            if (QAction* found = actionFor(*sub, keys)) return found;
        } else if (!action->isSeparator() && action->shortcuts().contains(keys)) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

// Qt runs an item's shortcut only where a window of the app is active and a menu bar holds
// the item; a menu opened from a tray is neither, so its keys are read here. The menu
// closes first, as it does when an item is chosen with the pointer.
bool VelmoraApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !qobject_cast<QMenu*>(watched)) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Keys on the numeric pad carry an extra modifier that would keep them from equalling a
    // shortcut written without it.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Shift by itself does not count as a shortcut modifier and is passed on too.
    if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false; // letters alone choose items by their mnemonics
    QAction* action = actionFor(*m_menu, QKeySequence(QKeyCombination(modifiers, Qt::Key(key->key()))));
    if (!action) return false;
    // The search is recursive, so submenus at any depth are hidden before the top menu.
    for (QMenu* sub : m_menu->findChildren<QMenu*>())
        sub->hide();
    m_menu->hide();
    // Nothing after this uses the pointer: the action can change a value the menu shows, and the
    // rebuild that follows deletes the menu's actions.
    action->trigger();
    return true;
}

void VelmoraApp::rebuild() {
    // Read under observation: every value the menu shows, and the icon's visibility.
    const QList<Entry> lines = entries();
    const bool visible = m_settings.showMenuBarIcon();
    // Clearing removes the actions but not the submenu widgets, which are children of the menu and
    // would pile up with each rebuild. They are deleted later, not at once, because the rebuild
    // may have been caused from inside one of them.
    m_menu->clear();
    for (QMenu* sub : m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    fill(*m_menu, lines, this);
    // Read ahead of the conditions so that it is observed on every pass, even when the bus item
    // makes it irrelevant.
    const bool available = m_trayHost.isAvailable.get();
    if (visible && m_trayHost.hostsOnBus.get()) {
        // An existing item is kept, as the refilled menu is the same object. If no item results,
        // m_busItem stays empty and the X tray is tried below, so at most one of the two exists
        // after a pass.
        if (!m_busItem) m_busItem = m_trayHost.showOnBus(m_icon, title(), *m_menu);
    } else {
        m_busItem.reset();
    }
    // Otherwise the X tray, in one window for as long as the icon is there.
    const bool onXTray = visible && available && !m_busItem;
    if (!onXTray) {
        m_xTrayItem.reset();
    } else if (!m_xTrayItem) {
        m_xTrayItem = m_trayHost.showInXTray(m_icon, title(), *m_menu);
    }
}

} // namespace velmora
