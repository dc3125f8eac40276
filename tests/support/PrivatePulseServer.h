// A PulseAudio server of the test's own: a `pulseaudio` process with no configuration of
// the machine, listening on a socket in a temporary folder, with the null sinks the test
// asks for. While it exists PULSE_SERVER points at it, so code under test and `pactl`
// reach this server and no other.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace velmora::test {

class PrivatePulseServer {
public:
    struct Sink {
        QString name;
        int channels = 2;
        QString description; // shown as the device name; empty keeps the server's default
        QStringList
            properties; // extra sink properties, "key=value" (for example "device.bus=bluetooth")
    };

    // One stereo null sink, "velmora_test_sink", the default.
    PrivatePulseServer();
    explicit PrivatePulseServer(const QList<Sink>& sinks);
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool isRunning() const { return m_running; }
    // "unix:<socket path>", the value of PULSE_SERVER.
    QString serverString() const;

    // Runs `pactl` against this server and returns its standard output (empty on failure).
    QString pactl(const QStringList& arguments) const;
    // Loads one more null sink; returns the module index, or -1.
    int addSink(const Sink& sink) const;
    bool removeModule(int index) const;

    // Stops the server (a server that goes away under the code being tested).
    void stop();

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    bool m_running = false;
};

} // namespace velmora::test
