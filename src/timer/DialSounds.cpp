/*
 * Synthesises the dial's short sounds and plays them on a pool of voices. prepare() has a worker
 * thread compute a waveform for each sound and pitch, and the finished signal moves the result
 * into m_buffers; until then play() stays silent. play() picks a variant at random, gets the
 * engine running, hands out voices in turn and schedules a stop six seconds later. A change of
 * audio output just sets a flag, and the next sound that gets as far as the engine rebuilds it.
 */
#include "timer/DialSounds.h"

#include <QLoggingCategory>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <numbers>

Q_LOGGING_CATEGORY(lcDialSounds, "com.tarrow.velmora.DialSounds")

namespace velmora {

namespace {

constexpr double rate = SoundEngine::sampleRate;
constexpr double twoPi = 2 * std::numbers::pi;

// `time` is in seconds from the start of the sound, `pitch` multiplies the partials' frequencies
// and `ring` stretches their decay.
struct Impact {
    double time, gain, pitch, ring;
    bool jittered; // the time is scaled by a fresh random factor 0.8...1.2
};
// `start` is a sample index, while `decay` is the time constant in seconds.
struct Tone {
    int start;
    double frequency, amplitude, decay;
};
// `length` is in samples. `peak` is the largest absolute sample after scaling, so the gains and
// the tone's amplitude matter only relative to each other.
struct Recipe {
    int length;
    std::vector<Impact> impacts;
    std::optional<Tone> tone;
    double peak;
};

const Recipe& recipe(DialSounds::Sound sound) {
    using S = DialSounds::Sound;
    // 3840 samples at 48 000 a second last 80 ms. The last impact comes at 0.041 × 1.2 = 0.049 s
    // at the latest, which leaves some 30 ms to ring out.
    static const Recipe tick{3840,
                             {{0, 0.35, 1, 1, false},
                              {0.006, 0.5, 1.01, 1, true},
                              {0.017, 1, 0.99, 1, true},
                              {0.029, 0.6, 1, 1, true},
                              {0.041, 0.3, 1.01, 1, true}},
                             std::nullopt,
                             0.34};
    // 0.018 s × 48 000 lies just below 864 in double precision: the tone starts at 863.
    static const Recipe majorTick{4320,
                                  {{0, 0.4, 0.93, 1, false},
                                   {0.007, 0.6, 0.92, 1, true},
                                   {0.018, 1, 0.92, 1.4, true},
                                   {0.027, 0.7, 0.94, 1, true},
                                   {0.038, 0.45, 0.93, 1, true},
                                   {0.05, 0.25, 0.95, 1, true}},
                                  Tone{863, 160, 0.02, 0.008},
                                  0.42};
    // The tone starts at sample 2400, or 0.05 s, together with the strongest impact. Without
    // jitter the two stay aligned.
    static const Recipe latch{9600,
                              {{0, 0.5, 1.04, 1, false},
                               {0.012, 0.4, 1.02, 1, false},
                               {0.05, 1, 0.85, 1.8, false},
                               {0.057, 0.8, 0.86, 1.5, false},
                               {0.07, 0.45, 0.87, 1, false},
                               {0.086, 0.25, 0.88, 1, false}},
                              Tone{2400, 110, 0.06, 0.02},
                              0.55};
    static const Recipe release{7200,
                                {{0, 1, 0.88, 1.5, false},
                                 {0.008, 0.6, 0.9, 1, false},
                                 {0.022, 0.35, 0.9, 1, false},
                                 {0.05, 0.45, 1.06, 1, false},
                                 {0.058, 0.25, 1.05, 1, false}},
                                Tone{0, 120, 0.04, 0.015},
                                0.42};
    switch (sound) {
    case S::tick:
        return tick;
    case S::majorTick:
        return majorTick;
    case S::latch:
        return latch;
    case S::release:
        return release;
    }
    // Reached for a value outside the enum. The switch has no default, so compilers can warn when
    // a new sound lacks its case.
    return tick;
}

} // namespace

// Each row is a frequency in Hz, an amplitude and a decay time in seconds.
const std::array<DialSounds::Partial, 10> DialSounds::partials{{{2650, 0.12, 0.01},
                                                                {3600, 0.12, 0.009},
                                                                {5730, 0.35, 0.017},
                                                                {7830, 0.9, 0.014},
                                                                {8730, 0.25, 0.013},
                                                                {9870, 0.15, 0.011},
                                                                {12130, 1, 0.01},
                                                                {12600, 0.7, 0.01},
                                                                {13130, 0.6, 0.008},
                                                                {15730, 0.2, 0.007}}};

double DialSounds::peak(Sound sound) {
    return recipe(sound).peak;
}

// Adds one impact on top of what `samples` already holds: a millisecond of filtered noise plus the
// ten partials, running to the end of the buffer. Since it adds, impacts may overlap and come in
// either order.
void DialSounds::impact(std::vector<double>& samples, double time, double gain, double pitch,
                        double ring, std::mt19937& random) {
    const long n = long(samples.size());
    const long start = long(time * rate);
    if (start >= n) return;
    std::uniform_real_distribution<double> phase(0, twoPi);
    // Random phases make two impacts of the same pitch differ in shape.
    std::array<double, partials.size()> phases;
    for (double& p : phases)
        p = phase(random);
    // The distribution leaves out its upper bound, so the next double above 1 lets 1 itself occur.
    std::uniform_real_distribution<double> noise(-1, std::nextafter(1.0, 2.0));
    double lp = 0, previousNoise = 0;
    for (long i = std::max(0L, start); i < n; ++i) {
        const double t = double(i - start) / rate;
        double click = 0;
        if (t < 0.001) {
            // First difference of white noise through a one-pole low-pass at 8 kHz.
            const double value = noise(random);
            // 0.3509 is exp(-2π × 8000 / 48000) and the other factor is 1 minus it; another sample
            // rate needs new values.
            lp = 0.350919807178411 * lp +
                 0.649080192821589 * (value - previousNoise) * std::exp(-t / 0.00015);
            previousNoise = value;
            click = 0.4 * lp;
        }
        const double body = std::exp(-t / 0.0007);
        double sample = click;
        for (std::size_t k = 0; k < partials.size(); ++k) {
            const Partial& p = partials[k];
            // The cap stays below 24 000 Hz, half the sample rate, above which a partial would
            // fold back as a wrong tone. The highest partial, 15 730 Hz, reaches it at a pitch of
            // about 1.37.
            const double f = std::min(21600.0, p.frequency * pitch);
            // The partials share a loud body that dies away within a few milliseconds, over a
            // quiet ring at 0.075 with a decay of their own.
            sample += std::sin(twoPi * f * t + phases[k]) * 0.25 * p.amplitude *
                      (0.075 * std::exp(-t / (p.decay * ring)) + body);
        }
        samples[std::size_t(i)] += sample * gain;
    }
}

std::vector<float> DialSounds::waveform(Sound sound, double pitch, std::mt19937& random) {
    const Recipe& r = recipe(sound);
    std::vector<double> samples(std::size_t(r.length), 0.0);
    std::uniform_real_distribution<double> jitter(0.8, std::nextafter(1.2, 2.0));
    for (const Impact& i : r.impacts) {
        // A jittered time of 0.017 s lands between 0.0136 and 0.0204 s, so variants differ in
        // rhythm as well.
        const double time = i.jittered ? i.time * jitter(random) : i.time;
        impact(samples, time, i.gain, i.pitch * pitch, i.ring, random);
    }
    if (r.tone) {
        // The tone starts 2.5 times higher and glides down to its base within a few ms.
        double phase = 0;
        for (int n = r.tone->start; n < r.length; ++n) {
            const double t = (n - r.tone->start) / rate;
            // The phase is summed up sample by sample because the frequency changes; computing it
            // from t directly would bend the glide. A base of 110 Hz starts at 275 and is near 171
            // after 4 ms.
            phase += twoPi * r.tone->frequency * pitch * (1 + 1.5 * std::exp(-t / 0.004)) / rate;
            samples[std::size_t(n)] +=
                r.tone->amplitude * std::exp(-t / r.tone->decay) * std::sin(phase);
        }
    }
    double m = 0;
    for (double s : samples)
        m = std::max(m, std::abs(s));
    if (samples.empty()) m = 1;
    // If the loudest sample is 1.1 and the peak 0.55, everything is halved. Pure silence gets a
    // scale of 0 instead of a division by zero.
    const double scale = m > 0 ? r.peak / m : 0;
    std::vector<float> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(),
                   [scale](double s) { return float(s * scale); });
    return out;
}

DialSounds& DialSounds::shared() {
    static DialSounds sounds(BootTimeScheduler::shared(),
                             [] { return SoundEngine::platform(voiceCount); });
    return sounds;
}

DialSounds::DialSounds(Scheduler& scheduler, EngineFactory makeEngine)
    : m_scheduler(scheduler)
    , m_makeEngine(std::move(makeEngine)) {
    buildEngine();
    prepare();
}

DialSounds::~DialSounds() {
    // Blocks until the worker is done, so the synthesis does not outlive this object.
    m_synthesis.waitForFinished();
}

void DialSounds::buildEngine() {
    if (m_engine) m_engine->stop();
    m_engine = m_makeEngine();
    m_nextPlayer = 0;
    std::weak_ptr<DialSounds*> life = m_life;
    // Just sets a flag, so the engine is not replaced from inside its own callback; startEngine()
    // does that later. The weak token turns a call after destruction into nothing.
    m_engine->onConfigurationChange = [life] {
        auto self = life.lock();
        if (!self) return;
        qCInfo(lcDialSounds) << "Audio output changed; rebuilding the dial sounds";
        (*self)->m_needsRebuild = true;
    };
}

void DialSounds::prepare() {
    // Connected before the future is set, so that a quick finish cannot be missed.
    QObject::connect(&m_synthesis, &QFutureWatcher<Variants>::finished,
                     [this] { m_buffers = m_synthesis.result(); });
    // The seed is drawn here on the calling thread; the worker then has its own generator and
    // shares no state with play().
    m_synthesis.setFuture(QtConcurrent::run([seed = m_random()] {
        std::mt19937 random(seed);
        Variants variants;
        for (Sound sound : allSounds)
            for (double pitch : pitches) {
                auto samples = std::make_shared<std::vector<float>>(waveform(sound, pitch, random));
                if (!samples->empty()) variants[sound].push_back(std::move(samples));
            }
        return variants;
    }));
}

void DialSounds::waitUntilPrepared() {
    m_synthesis.waitForFinished();
    // Waiting does not deliver the finished signal, which arrives as a posted event, so it is sent
    // now. If the buffers are still empty, the result is taken directly.
    QCoreApplication::sendPostedEvents(&m_synthesis);
    if (m_buffers.empty() && m_synthesis.isFinished()) m_buffers = m_synthesis.result();
}

void DialSounds::play(Sound sound) {
    const double now = toSeconds(m_scheduler.now());
    if (sound == Sound::tick || sound == Sound::majorTick) {
        // Both kinds of tick share this limit; latch and release are exempt. With ticks 10 ms
        // apart, those at 0, 30 and 60 ms get through.
        if (now - m_lastTick <= 0.022) return;
        m_lastTick = now;
    }
    const auto found = m_buffers.find(sound);
    if (found == m_buffers.end() || found->second.empty()) return;
    // Both bounds are inclusive, and the empty check above keeps size() - 1 from wrapping around.
    std::uniform_int_distribution<std::size_t> pick(0, found->second.size() - 1);
    const SoundEngine::Samples& variant = found->second[pick(m_random)];
    if (!startEngine()) return;
    const int voice = m_nextPlayer;
    // Taking voices in turn lets a sound ring on until its voice comes round again.
    m_nextPlayer = (m_nextPlayer + 1) % voiceCount;
    m_engine->play(voice, variant);
    scheduleStop();
}

bool DialSounds::startEngine() {
    if (m_needsRebuild) {
        m_needsRebuild = false;
        buildEngine();
    }
    if (m_engine->isRunning()) return true;
    m_engine->stop();
    const auto started = m_engine->start();
    if (started) {
        m_loggedFailure = false;
        return true;
    }
    // Without a sound server every click would fail the same way: say so once.
    if (!m_loggedFailure)
        qCCritical(lcDialSounds).noquote() << "Dial sounds failed to start:" << started.error();
    m_loggedFailure = true;
    buildEngine();
    // One more try with a fresh engine. If that fails too, this sound is dropped and the next one
    // tries again.
    return bool(m_engine->start());
}

void DialSounds::scheduleStop() {
    // Running on for a while spares closely following clicks a new start.
    m_stopTask = m_scheduler.after(seconds(6), [this] { m_engine->stop(); });
}

} // namespace velmora
