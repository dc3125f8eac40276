#include "status/MediaKeyController.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>

namespace velmora {

// The system's numbers of the keys the controller knows.
enum class MediaKeyController::Key : qint64 {
    soundUp = 0,
    soundDown = 1,
    brightnessUp = 2,
    brightnessDown = 3,
    mute = 7,
    play = 16,
    next = 17,
    previous = 18,
    fast = 19,
    rewind = 20,
};

namespace {

constexpr float coarseStep = 1.0f / 16;
constexpr float fineStep = 1.0f / 64;
constexpr double revokePeriod = 2;
// It needs no precision: the slack lets it ride on another timer's wake-up (the pointer's).
constexpr double revokeTolerance = 1;
constexpr double trustRetryDelay = 0.5;
constexpr double revokeRecheckDelay = 0.3;

// The keys reported to the controller without being taken: the media keys, and
// the keyboard-illumination keys, which it does not handle.
const std::set<qint64> reportedKeys{16, 17, 18, 19, 20, 21, 22, 23};

void sayCatchLine(const QString& line) {
    qCInfo(lcMediaKeys, "%s", qUtf8Printable(line));
}

void sayCatchLineCounts(int total, const std::map<QString, int>& byLine) {
    QStringList counts;
    for (const auto& [line, count] : byLine)
        counts << QStringLiteral("%1 (%2)").arg(line).arg(count);
    qCInfo(lcMediaKeys, "Said %d more time(s) in %g s: %s", total,
           MediaKeyController::logPeriod, qUtf8Printable(counts.join(QStringLiteral("; "))));
}

} // namespace

MediaKeyController::MediaKeyController(ActivityCenter& activities, Platform platform)
    : m_activities(activities)
    , m_tap(platform.tap)
    , m_accessibility(platform.accessibility)
    , m_brightness(platform.brightness)
    , m_audio(platform.audio)
    , m_scheduler(platform.scheduler)
    , m_volume(platform.scheduler)
    , m_catchLog(platform.scheduler, logPeriod, sayCatchLine, sayCatchLineCounts)
    , m_heldLog(platform.scheduler, logPeriod, sayCatchLine, sayCatchLineCounts) {}

MediaKeyController::~MediaKeyController() {
    uninstall();
    if (m_outputListener) m_audio.removeListener(m_outputListener);
}

void MediaKeyController::setEnabled(bool enabled) {
    if (enabled == m_isEnabled) return;
    m_isEnabled = enabled;
    if (enabled)
        installWhenTrusted();
    else
        uninstall();
}

QString MediaKeyController::signingIdentity() {
    return QStringLiteral("unsigned");
}

// MARK: the tap and trust

MediaKeyTap::Catch MediaKeyController::wantedCatch() const {
    MediaKeyTap::Catch keys;
    // The modifier sets the keys are stepped with; Alt alone belongs to the
    // system.
    keys.modifiers = {{false, false}, {false, true}, {true, true}};
    if (m_audio.defaultOutputDevice()) keys.caught.insert({0, 1, 7});
    if (m_brightness.builtInDisplay()) keys.caught.insert({2, 3});
    keys.reported = reportedKeys;
    return keys;
}

bool MediaKeyController::install() {
    if (m_tap.isInstalled()) return m_tap.heldKeys().empty() || caughtUnless(m_tap.catchHeldKeys());
    if (!m_accessibility.isTrusted()) return false;
    const MediaKeyTap::Catch keys = wantedCatch();
    const auto result = m_tap.install(
        keys, [this](MediaKeyTap::EventType type, const MediaKeyTap::KeyEvent& event) {
            return shouldSwallow(type, event);
        });
    if (result == MediaKeyTap::Result::notTrusted) return false;
    if (result == MediaKeyTap::Result::failed) {
        qCCritical(lcMediaKeys) << "Could not create the media key event tap";
        return false;
    }
    m_caught = keys;
    watchForRevoke();
    if (!m_outputListener)
        m_outputListener = m_audio.addDefaultOutputListener([this] { outputChanged(); });
    return caughtUnless(m_tap.heldKeys());
}

// With the tap in, the keys another program holds are waited for like trust; the others
// are caught meanwhile.
bool MediaKeyController::caughtUnless(const std::set<qint64>& held) {
    if (!held.empty()) {
        sayHeld(held);
        return false;
    }
    m_saidHeld.clear();
    m_waitingNotice.cancel();
    stopRetrying();
    m_catchLog.add(QStringLiteral("Catching the media keys"));
    return true;
}

// Said again only when the held keys change, not on every retry.
void MediaKeyController::sayHeld(const std::set<qint64>& held) {
    if (held == m_saidHeld) return;
    m_saidHeld = held;
    QStringList names;
    for (qint64 key : held)
        names << mediaKeyName(key);
    m_heldLog.add(QStringLiteral("Keys held by another app, caught once it lets them go: ") +
                   names.join(QStringLiteral(", ")));
}

void MediaKeyController::installWhenTrusted() {
    if (!m_tap.isAvailable()) {
        if (!m_saidUnavailable)
            qCInfo(lcMediaKeys) << "No X11 display: the media keys stay with the system";
        m_saidUnavailable = true;
        return;
    }
    if (install()) return;
    // With the tap in, only held keys are waited for: trust is not what is missing.
    if (!m_tap.isInstalled()) {
        qCInfo(lcMediaKeys) << "Waiting for Accessibility before catching the media keys";
        if (!m_trustObserver.isActive()) {
            m_trustObserver = m_accessibility.observeTrustChanges([this] {
                if (m_trustRetry.isPending()) return;
                m_trustRetry = m_scheduler.after(seconds(trustRetryDelay), [this] {
                    if (m_isEnabled) install();
                });
            });
        }
    }
    scheduleRetry(retryPeriod);
    if (!m_hasSaidWaiting) {
        m_waitingNotice = m_scheduler.after(seconds(stillWaitingDelay), [this] {
            if (!m_isEnabled || isCatching() || m_hasSaidWaiting) return;
            m_hasSaidWaiting = true;
            if (onStillWaiting) onStillWaiting();
        });
    }
    m_slowDown = m_scheduler.after(seconds(slowDownAfter), [this] {
        if (m_retryEvery) scheduleRetry(slowRetryPeriod);
    });
}

void MediaKeyController::scheduleRetry(double every) {
    m_retryEvery = every;
    // A tenth of the interval's slack, as for every timer that needs no precision.
    m_retryTimer = m_scheduler.after(seconds(every), seconds(every / 10), [this] { retry(); });
}

void MediaKeyController::retry() {
    if (m_isEnabled) install();
    // A successful install stops the timer; otherwise it goes on at its period.
    if (m_retryEvery)
        m_retryTimer = m_scheduler.after(seconds(*m_retryEvery), seconds(*m_retryEvery / 10),
                                         [this] { retry(); });
}

void MediaKeyController::stopRetrying() {
    m_retryTimer.cancel();
    m_retryEvery.reset();
    m_slowDown.cancel();
    m_trustObserver.reset();
}

void MediaKeyController::watchForRevoke() {
    if (m_revokeObserver.isActive()) return;
    m_revokeObserver = m_accessibility.observeTrustChanges([this] {
        checkRevoked();
        m_revokeRecheck =
            m_scheduler.after(seconds(revokeRecheckDelay), [this] { checkRevoked(); });
    });
    armRevokeTimer();
}

// Repeats for as long as the revoke observer is registered.
void MediaKeyController::armRevokeTimer() {
    // Where trust cannot be lost the check could never act: no timer wakes the process.
    if (!m_accessibility.canLoseTrust()) return;
    m_revokeTimer = m_scheduler.after(seconds(revokePeriod), seconds(revokeTolerance), [this] {
        checkRevoked();
        if (m_revokeObserver.isActive()) armRevokeTimer();
    });
}

void MediaKeyController::checkRevoked() {
    if (m_tap.isInstalled() && !m_accessibility.isTrusted()) trustLost();
}

void MediaKeyController::trustLost() {
    if (!m_tap.isInstalled()) return;
    qCInfo(lcMediaKeys) << "Accessibility was taken away; no longer catching the media keys";
    uninstall();
    if (m_isEnabled) installWhenTrusted();
}

// The tap is removed after its handler has returned.
void MediaKeyController::postTrustLost() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, life = std::weak_ptr<int>(m_life)] {
            if (!life.expired()) trustLost();
        },
        Qt::QueuedConnection);
}

// An output came or went: the volume keys are taken only while there is one.
void MediaKeyController::outputChanged() {
    if (!m_tap.isInstalled() || wantedCatch() == m_caught) return;
    uninstall();
    if (m_isEnabled) installWhenTrusted();
}

void MediaKeyController::uninstall() {
    stopRetrying();
    m_waitingNotice.cancel();
    m_hasSaidWaiting = false;
    m_revokeObserver.reset();
    m_revokeTimer.cancel();
    m_revokeRecheck.cancel();
    m_trustRetry.cancel();
    m_tap.uninstall();
    m_swallowedKeys.clear();
    m_saidHeld.clear();
}

// MARK: key handling

bool MediaKeyController::shouldSwallow(MediaKeyTap::EventType type,
                                       const MediaKeyTap::KeyEvent& event) {
    switch (type) {
    case MediaKeyTap::EventType::key:
        return shouldSwallow(event);
    case MediaKeyTap::EventType::disabledByTimeout:
        if (m_accessibility.isTrusted() && m_tap.isInstalled())
            m_tap.enable();
        else
            postTrustLost();
        return false;
    case MediaKeyTap::EventType::disabledByUserInput:
        postTrustLost();
        return false;
    }
    return false;
}

bool MediaKeyController::shouldSwallow(const MediaKeyTap::KeyEvent& event) {
    static constexpr auto known = [] {
        std::array<bool, 21> table{};
        for (qint64 code : {0, 1, 2, 3, 7, 16, 17, 18, 19, 20})
            table[std::size_t(code)] = true;
        return table;
    }();
    const qint64 code = event.code;
    if (code < 0 || code > 20 || !known[std::size_t(code)]) {
        if (event.isDown) qCInfo(lcMediaKeys, "Unhandled system key %ld", long(code));
        return false;
    }
    const auto key = Key(code);
    if (code >= qint64(Key::play)) {
        if (event.isDown && !event.isRepeat && onMediaKey) {
            const MediaKey media = key == Key::play                       ? MediaKey::playPause
                                   : key == Key::next || key == Key::fast ? MediaKey::next
                                                                          : MediaKey::previous;
            onMediaKey(media);
        }
        return false;
    }
    if (!event.isDown) return m_swallowedKeys.erase(code) > 0;
    const auto [option, shift] = event.modifiers;
    if (option && !shift) return false;
    if (!perform(key, option && shift ? fineStep : coarseStep)) {
        // A grabbed key reaches nothing else: the user at least sees that it was caught.
        if (!m_tap.passesDeclinedKeys()) showUnchanged(key);
        return false;
    }
    m_swallowedKeys.insert(code);
    return true;
}

bool MediaKeyController::perform(Key key, float step) {
    switch (key) {
    case Key::soundUp:
    case Key::soundDown: {
        const auto state = m_volume.step(key == Key::soundUp ? step : -step);
        if (!state) return false;
        m_activities.show(TransientActivity::volume(state->level, state->isMuted));
        return true;
    }
    case Key::brightnessUp:
    case Key::brightnessDown: {
        const auto level = stepBrightness(key == Key::brightnessUp, step);
        if (!level) return false;
        m_activities.show(TransientActivity::brightness(*level));
        return true;
    }
    case Key::mute: {
        const auto state = m_volume.toggleMute();
        if (!state) return false;
        m_activities.show(TransientActivity::silent(state->isMuted));
        return true;
    }
    default:
        return false;
    }
}

// A level key that could not be carried out: said once per key, and the level shown as
// it stands when it can be read.
void MediaKeyController::showUnchanged(Key key) {
    const bool brightness = key == Key::brightnessUp || key == Key::brightnessDown;
    if (m_saidStepFailed.insert(key).second)
        qCWarning(lcMediaKeys) << "A" << (brightness ? "brightness" : "volume")
                               << "key was caught but could not be carried out";
    if (brightness) {
        const auto display = m_brightness.builtInDisplay();
        const auto level = display ? m_brightness.brightness(*display) : std::nullopt;
        if (level) m_activities.show(TransientActivity::brightness(*level));
        return;
    }
    const auto state = m_volume.known();
    if (!state) return;
    if (key == Key::mute)
        m_activities.show(TransientActivity::silent(state->isMuted));
    else
        m_activities.show(TransientActivity::volume(state->level, state->isMuted));
}

// Answers the level to show, or none when the brightness could not be stepped.
std::optional<float> MediaKeyController::stepBrightness(bool up, float step) {
    const auto display = m_brightness.builtInDisplay();
    if (!display) return std::nullopt;
    const auto current = m_brightness.brightness(*display);
    if (!current) return std::nullopt;
    const float target = VolumeController::stepped(*current, up ? step : -step);
    if (!m_brightness.setBrightness(*display, target)) return std::nullopt;
    return m_brightness.brightness(*display).value_or(target);
}

} // namespace velmora
