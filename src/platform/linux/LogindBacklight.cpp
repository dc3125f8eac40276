/*
 * Picks one backlight device under m_root, reads its level as a fraction of its maximum, and sets
 * a new level through a D-Bus call instead of writing the file. The name that builtInDisplay
 * returns is what the other two methods expect as display, since it serves both as the directory
 * name in the path and as the device name in the call. Nothing is cached: each read or change of
 * the level fetches max_brightness again.
 */
#include "platform/linux/LogindBacklight.h"

#include "core/Log.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Logind's answer comes at once; a bus that hangs must not hold the key handling long.
constexpr int setTimeoutMs = 1000;
// More than any sysfs attribute holds; a bigger file is not one.
constexpr qint64 maxFileSize = 64;

QString joined(const QString& root, const QString& device, const QString& file) {
    return root + QLatin1Char('/') + device + QLatin1Char('/') + file;
}

// A lower rank is preferred. An unknown or empty type ranks 3, so such a device comes last but is
// still used when it is the only one.
int typeRank(const QString& type) {
    if (type == u"firmware") return 0;
    if (type == u"platform") return 1;
    if (type == u"raw") return 2;
    return 3;
}

} // namespace

QString LogindBacklight::defaultRoot() {
    return QStringLiteral("/sys/class/backlight");
}

LogindBacklight::LogindBacklight(QString root, QDBusConnection systemBus)
    : m_root(std::move(root))
    , m_bus(std::move(systemBus)) {}

std::optional<QString> LogindBacklight::builtInDisplay() const {
    QStringList devices = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    devices.removeIf([&](const QString& device) {
        return !QFile::exists(joined(m_root, device, QStringLiteral("max_brightness")));
    });
    if (devices.isEmpty()) return std::nullopt;
    auto rank = [&](const QString& device) {
        QFile type(joined(m_root, device, QStringLiteral("type")));
        return typeRank(type.open(QIODevice::ReadOnly)
                            ? QString::fromLatin1(type.read(maxFileSize)).trimmed()
                            : QString());
    };
    // The list is already sorted by name, and a stable sort keeps that order among equal ranks: a
    // raw, b firmware and c firmware end up as b, c, a.
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    return devices.first();
}

std::optional<qint64> LogindBacklight::readNumber(const QString& display,
                                                  const QString& file) const {
    QFile source(joined(m_root, display, file));
    if (!source.open(QIODevice::ReadOnly)) {
        qCWarning(lcMediaKeys) << "Cannot read the backlight's" << file << "of" << display << ":"
                               << source.errorString();
        return std::nullopt;
    }
    bool ok = false;
    // Trimming drops the newline that ends a sysfs value; empty or non-numeric text leaves ok
    // false.
    const qint64 value = source.read(maxFileSize).trimmed().toLongLong(&ok);
    if (!ok || value < 0) {
        qCWarning(lcMediaKeys) << "The backlight's" << file << "of" << display << "holds no level";
        return std::nullopt;
    }
    return value;
}

std::optional<float> LogindBacklight::brightness(const QString& display) const {
    const auto max = readNumber(display, QStringLiteral("max_brightness"));
    if (!max) return std::nullopt;
    const auto current = readNumber(display, QStringLiteral("brightness"));
    if (!current) return std::nullopt;
    // A maximum of zero has to be refused before the division below. As an example, 300 of 1200
    // gives 0.25.
    if (*max <= 0 || *current > *max) {
        qCWarning(lcMediaKeys) << "The backlight of" << display << "reports" << *current << "of"
                               << *max;
        return std::nullopt;
    }
    return float(double(*current) / double(*max));
}

bool LogindBacklight::setBrightness(const QString& display, float level) {
    const auto max = readNumber(display, QStringLiteral("max_brightness"));
    if (!max || *max <= 0) return false;
    // The level is clamped, scaled and rounded to the nearest step: 0.5 of 937 is 468.5 and
    // becomes 469. The unsigned 32-bit type matters, because QtDBus takes the argument's D-Bus
    // type from it and SetBrightness expects a u there.
    const auto raw = std::uint32_t(std::lround(std::clamp(double(level), 0.0, 1.0) * double(*max)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    call << QStringLiteral("backlight") << display << raw;
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, setTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcMediaKeys) << "logind did not set the brightness:" << answer.errorName()
                               << answer.errorMessage();
        return false;
    }
    return true;
}

} // namespace velmora
