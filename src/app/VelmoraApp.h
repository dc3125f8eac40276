// The app's menu-bar item: a tray icon with the few commands that do not need the
// notch. The menu is rebuilt whenever something it shows changes (the theater setting,
// the timer presets, the timer's state), and the icon is in the tray exactly while the
// "show menu-bar icon" setting is on and the desktop has a tray to show it in (a tray
// that comes after the app, or comes back, gets it then). A status notifier watcher on the
// bus gets an item the platform publishes; otherwise an X system tray gets the platform's
// icon window.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace velmora {

class AppSettings;
class TimerController;
class ActivityCenter;
class TrayHost;
class Updates;

class VelmoraApp final : public QObject {
public:
    struct Actions {
        std::function<void()> toggleNotch;
        // Absent until there is a settings window to show.
        std::function<void()> showSettings;
        std::function<void()> quit;
        // The menu is being shown (by Qt, or by a panel that reads it from the bus).
        std::function<void()> menuOpened;
    };

    // One line of the menu, as built from the current state.
    struct Entry {
        enum class Kind { button, toggle, submenu, divider };
        Kind kind = Kind::button;
        QString title;
        QString shortcut;
        bool checked = false;
        std::function<void()> action;
        QList<Entry> children;
    };

    VelmoraApp(AppSettings& settings, TimerController& timer, ActivityCenter& activities,
               const Updates& updates, const TrayHost& trayHost, Actions actions, QIcon icon);
    ~VelmoraApp() override;

    // The menu's lines, top to bottom.
    QList<Entry> entries();
    // The theater toggle: writes the setting and shows the theater activity, unless the
    // setting already holds the value.
    void setTheaterMode(bool isOn);

    // A preset's title, as a short duration: "5 min", "1 hr", "1 hr, 30 min".
    static QString presetTitle(qint64 minutes);

    QMenu* menu() const { return m_menu.get(); }
    // The icon in the X tray, while there is one.
    QObject* xTrayItem() const { return m_xTrayItem.get(); }
    // The item published on the bus, while there is one.
    QObject* busItem() const { return m_busItem.get(); }

protected:
    // The keys the menu shows work while it (or one of its submenus) is open.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QString title() { return QStringLiteral("Velmora"); }

    void rebuild();

    AppSettings& m_settings;
    TimerController& m_timer;
    ActivityCenter& m_activities;
    const Updates& m_updates;
    const TrayHost& m_trayHost;
    Actions m_actions;
    QIcon m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QObject> m_xTrayItem;
    std::unique_ptr<QObject> m_busItem;
};

} // namespace velmora
