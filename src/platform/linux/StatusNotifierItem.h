// The app's icon as a status-notifier item on the session bus: the item
// (org.kde.StatusNotifierItem at /StatusNotifierItem, under a bus name of its own) and its
// menu (com.canonical.dbusmenu at /MenuBar, read from a QMenu, whose aboutToShow tells
// the app when a host shows it). It registers with the
// status notifier watcher, and again whenever a watcher starts. Qt's own bus tray is not
// used: Qt settles once per process, at its first tray icon, whether a watcher exists,
// and a panel that starts after the app (waybar, GNOME's AppIndicator extension) would
// never get the icon.
//
// StatusNotifierHosts says whether a watcher on the bus shows items at all: a watcher
// counts only while it says a host is registered. A program that starts a watcher of its
// own outside a panel (as KDE programs do) leaves one on the bus that nobody reads.
#pragma once

#include "core/Scheduler.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDBusPendingCallWatcher;
class QMenu;

namespace velmora {

class StatusNotifierItem final : public QDBusVirtualObject {
public:
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";

    // Shows `icon` with `menu` (which must outlive the item) until the item is destroyed.
    StatusNotifierItem(const QDBusConnection& bus, const QIcon& icon, const QString& title,
                       QMenu& menu);
    ~StatusNotifierItem() override;
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // The bus name the item is registered under ("org.kde.StatusNotifierItem-<pid>-<n>").
    const QString& serviceName() const { return m_service; }

    // Whether `process` shows an item of this process: it has read one (as the hosts that
    // show it do) and is still on the bus. Main thread.
    static bool isShownBy(std::uint32_t process);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerWithWatcher();
    bool handleItem(const QDBusMessage& message);
    bool handleMenu(const QDBusMessage& message);
    bool handleProperties(const QDBusMessage& message);
    QVariantMap itemProperties() const;
    QVariant layout(QMenu* menu, int id, int depth, const QStringList& names);
    QVariantMap actionProperties(QAction* action, const QStringList& names);
    int idOf(QAction* action);
    QMenu* menuOf(int id) const;
    void watchMenu(QMenu* menu);
    void layoutChanged();
    void popUpMenu(const QDBusMessage& message);
    void clickLater(QPointer<QAction> action);
    void shownLater(int id);
    // A peer called the item: it shows it, for as long as it stays on the bus.
    void noteReader(const QString& peer);

    QDBusConnection m_bus;
    QString m_service;
    QString m_title;
    QVariant m_pixmaps;
    QMenu& m_menu;
    QDBusServiceWatcher m_watcher;
    QHash<QAction*, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_layoutChangePending = false;
    // The peers that called the item (unique bus names) and their processes, 0 until the
    // bus has said; a peer leaving the bus is dropped.
    QHash<QString, std::uint32_t> m_readers;
    QDBusServiceWatcher m_readerWatcher;
};

// Follows whether the status notifier watcher on the bus has a host: its
// IsStatusNotifierHostRegistered, read when a watcher starts (or at once, for the one
// already running), and read again after its StatusNotifierHostRegistered and
// StatusNotifierHostUnregistered signals. A signal only marks that the watcher must be
// asked again: one question at most is on its way, an answer given before a later signal
// is not taken (the watcher is asked once more), and a question left unanswered for
// answerLimit counts as no host. A watcher flooding its signals thus costs one question
// at a time, and the host follows its last answer. A watcher that goes takes its host
// with it; a watcher that does not answer has none.
class StatusNotifierHosts final : public QObject {
    Q_OBJECT
public:
    // Seconds a question to the watcher may go unanswered.
    static constexpr double answerLimit = 5.0;

    // `changed` runs (on the main loop, never from the constructor) whenever hasHost()
    // turns.
    StatusNotifierHosts(const QDBusConnection& bus, std::function<void()> changed,
                        Scheduler& scheduler = BootTimeScheduler::shared());
    ~StatusNotifierHosts() override;

    // True while a watcher runs and says a host shows its items.
    bool hasHost() const { return m_hasHost; }

private Q_SLOTS:
    void hostsChanged();

private:
    // Asks the running watcher, unless a question is on its way already.
    void ask();
    void answered(std::optional<bool> hasHost);
    void set(bool hasHost);

    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    std::function<void()> m_changed;
    Scheduler& m_scheduler;
    // The question on its way, and its limit.
    std::unique_ptr<QDBusPendingCallWatcher> m_question;
    ScheduledTask m_questionLimit;
    // Something changed after the question on its way was sent: its answer is not taken.
    bool m_askAgain = false;
    bool m_hasHost = false;
};

} // namespace velmora
