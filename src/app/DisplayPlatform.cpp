/*
 * Picks xcb only when nothing else has decided: one overload computes the answer through a
 * supplied reader, the other feeds it the real process and exports the result for Qt.
 */
#include "app/DisplayPlatform.h"

namespace velmora {

std::optional<QByteArray>
chooseDisplayPlatform(const std::function<QByteArray(const char*)>& environment,
                      const QStringList& arguments) {
    // The user's choice: the variable, or Qt's own -platform argument.
    if (!environment("QT_QPA_PLATFORM").isEmpty()) return std::nullopt;
    for (const QString& argument : arguments)
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform") ||
            argument.startsWith(QLatin1String("-platform=")))
            return std::nullopt;
    // Both must be non-empty: without DISPLAY, xcb has no X server to reach; without
    // WAYLAND_DISPLAY, Qt's own choice stands.
    if (environment("WAYLAND_DISPLAY").isEmpty() || environment("DISPLAY").isEmpty())
        return std::nullopt;
    return QByteArray("xcb");
}

bool chooseDisplayPlatform(int argc, char* argv[]) {
    QStringList arguments;
    // Skips argv[0], the program's name.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<QByteArray> platform =
        chooseDisplayPlatform([](const char* name) { return qgetenv(name); }, arguments);
    if (!platform) return false;
    qputenv("QT_QPA_PLATFORM", *platform);
    return true;
}

} // namespace velmora
