// The preferred now-playing source: our adapter program, which follows the media
// players on the session bus and reports them as JSON lines.
//
// One long-lived stream ("stream --micros --debounce=50") runs behind the lifeline
// wrapper. Its output is cut into lines; each line is an object whose "payload" is a
// now-playing payload, a diff when "diff" is true. A stream that ends is launched again
// after 1, 2, 4, 8, 16, then 30 s; three launches in a row that ended without one valid
// report make the adapter give up and call onUnavailable. One-shot commands ("test",
// "get --no-artwork", "send <code>", "seek <microseconds>") run the same program.
#pragma once

#include "core/Scheduler.h"
#include "nowplaying/LifelineStream.h"
#include "nowplaying/NowPlayingSource.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class PreferenceDomain;

class MediaRemoteAdapter final : public NowPlayingSource {
public:
    struct Location {
        // The adapter program.
        QString executable;
        // The shell that runs the lifeline wrapper.
        QString shell = QStringLiteral("/bin/sh");
    };

    // The adapter program installed next to the app's own executable.
    static Location defaultLocation();

    // No adapter when its program is missing or cannot be executed. `preferences` keeps
    // the passed self-test; `scheduler` must outlive the adapter, `preferences` need not
    // (a self-test that ends after them remembers nothing).
    static std::shared_ptr<MediaRemoteAdapter>
    create(Location location, PreferenceDomain& preferences, Scheduler& scheduler);

    MediaRemoteAdapter(Location location, PreferenceDomain& preferences, Scheduler& scheduler);
    ~MediaRemoteAdapter() override;
    MediaRemoteAdapter(const MediaRemoteAdapter&) = delete;
    MediaRemoteAdapter& operator=(const MediaRemoteAdapter&) = delete;

    // The longest line the stream may write: a report with the largest artwork the
    // adapter sends (16 MiB, as Base64), with room to spare. A stream that writes more
    // without a line feed is ended and launched again, as if it had ended.
    static constexpr qsizetype longestLine = 32 * 1024 * 1024;

    // Called once, on the main thread, when the adapter gives up restarting its stream.
    std::function<void()> onUnavailable;

    void start() override;
    // Stops for good until the next start(); a report held back is dropped too.
    void stop() override;
    // Ends the current stream and launches a new one at once, while running.
    void restart();

    bool isRunning() const { return m_isRunning; }

    // Whether the adapter may be used here. A passed self-test is remembered for this
    // system and app version, so it runs again only after an update.
    void verify(std::function<void(bool)> completion);
    // A fresh reading of the current payload (empty when the adapter reports none), or
    // nothing when the command fails.
    void snapshot(std::function<void(std::optional<NowPlayingPayload>)> completion);
    void send(NowPlayingCommand command) override;
    // Non-finite and negative positions go as 0, huge ones as the largest count.
    void seek(double position) override;

    // The key under which a passed self-test is remembered: the system's version, " | ",
    // the app's version.
    static QString verificationKey();
    // Microseconds for `position` seconds, as seek() sends them.
    static qint64 seekMicroseconds(double position);
    // The adapter's code for a command.
    static int commandCode(NowPlayingCommand command);

private:
    void launchStream();
    void consume(const QByteArray& bytes, quint64 token);
    void handleLine(const QByteArray& line);
    void streamEnded(quint64 token, int status);
    void dropOverlongStream();
    void giveUp(int status);
    void scheduleRestart();
    void holdEmptyState(const NowPlayingPayload& payload);
    void endStream();
    void runOnce(const QStringList& arguments);

    Location m_location;
    PreferenceDomain& m_preferences;
    Scheduler& m_scheduler;

    std::optional<LifelineStream> m_stream;
    quint64 m_streamGeneration = 0;
    QByteArray m_buffer;
    double m_restartDelay = 1.0;
    bool m_isRunning = false;
    bool m_streamDelivered = false;
    int m_failedStarts = 0;
    std::optional<NowPlayingPayload> m_heldEmptyState;
    ScheduledTask m_heldEmptyTask;
    ScheduledTask m_restartTask;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
