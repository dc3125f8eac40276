// One Velmora per user. The first instance listens on a local socket in the runtime
// folder; a later launch connects, asks the first to reopen, and exits.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace velmora {

class SingleInstance final : public QObject {
public:
    // `name` is the socket's file name in the runtime folder, or a full path.
    explicit SingleInstance(QString name = QStringLiteral("velmora-instance"));
    ~SingleInstance() override;

    // True when this process is the only instance and now listens; false when another
    // instance answered (it has been asked to reopen) and this one should exit.
    bool claim();
    // Called in the first instance each time a later launch asks it to reopen.
    std::function<void()> onReopen;

    QString serverName() const { return m_name; }

private:
    bool listen();
    void acceptPeers();

    QString m_name;
    int m_listener = -1; // the listening socket, once this instance listens
    std::unique_ptr<QSocketNotifier> m_accepting;
};

} // namespace velmora
