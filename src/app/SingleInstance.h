// One Velmora per user. The first instance listens on a local socket in a folder of the
// user's own (the runtime folder; else the app's data folder, which holds the agents'
// socket and which no other user can make first; else, where that path is too long for
// a socket, "velmora-<uid>" in the temporary folder); a later launch connects, asks the
// first to reopen, and exits. Only a socket file of the user's whose peer runs as the user
// counts as an instance; a folder that is not the user's own is not used, and either
// refusal is said in one line. A folder of the app's own that others may enter is made
// the user's alone again.
#pragma once

#include "core/Scheduler.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace velmora {

class SingleInstance final : public QObject {
public:
    // Connections held at once; more wait in the socket's backlog. Fewer under a low
    // limit of open files: a quarter of it, so that the rest of the app keeps its own.
    static constexpr std::size_t maxPeers = 256;
    static std::size_t peerCap();
    // Seconds a connection may stay open; a later launch says its line at once.
    static constexpr double peerTimeLimit = 3.0;
    // Seconds accepting pauses when the process has no file descriptor left.
    static constexpr double acceptPause = 1.0;

    // `name` is the socket's file name in the folder above, or a full path (whose folder
    // must be the user's own as well).
    explicit SingleInstance(QString name = QStringLiteral("velmora-instance"),
                            Scheduler& scheduler = BootTimeScheduler::shared());
    ~SingleInstance() override;

    // True when this process is the only instance and now listens; false when another
    // instance answered (it has been asked to reopen) and this one should exit.
    bool claim();
    // Called in the first instance each time a later launch asks it to reopen.
    std::function<void()> onReopen;

    QString serverName() const { return m_name; }
    // Whether new connections are taken now (not while the cap is reached or accepting
    // pauses for want of descriptors).
    bool isAccepting() const;
    std::size_t peerCount() const { return m_peers; }

private:
    friend class SingleInstancePeer;
    bool listen();
    void acceptPeers();
    void outOfDescriptors(int error);
    void peerEnded();
    void updateAccepting();

    QString m_name;
    Scheduler& m_scheduler;
    int m_listener = -1; // the listening socket, once this instance listens
    std::unique_ptr<QSocketNotifier> m_accepting;
    std::size_t m_peers = 0;
    ScheduledTask m_acceptPause;
    bool m_reportedShortage = false;
};

} // namespace velmora
