// A PulseAudio server of the test's own: a `pulseaudio` process with no configuration of
// the machine, listening on a socket in a temporary folder, with the null sinks the test
// asks for. While it exists PULSE_SERVER points at it, so code under test and `pactl`
// reach this server and no other. Or the same from PipeWire: `pipewire`, `wireplumber`
// and `pipewire-pulse`, with a D-Bus session bus of their own, which WirePlumber needs.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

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

    enum class Kind { pulseaudio, pipewire };
    // Whether the programs of that server are installed.
    static bool isInstalled(Kind kind);
    static const char* name(Kind kind);

    // One stereo null sink, "velmora_test_sink", the default.
    PrivatePulseServer();
    explicit PrivatePulseServer(Kind kind);
    explicit PrivatePulseServer(const QList<Sink>& sinks, Kind kind = Kind::pulseaudio);
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool isRunning() const { return m_running; }
    // The server's processes that run (the server's own and its helpers').
    QList<qint64> processIds() const;
    Kind kind() const { return m_kind; }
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
    bool startPulseAudio(const QList<Sink>& sinks, const QString& runtime);
    bool startPipeWire(const QList<Sink>& sinks, const QString& runtime);
    // Starts one of the server's programs with the server's environment.
    bool launch(const QString& program, const QStringList& arguments, bool quiet = false);

    Kind m_kind;
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment;
    // In start order; stopped in the reverse one.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    bool m_running = false;
};

} // namespace velmora::test
