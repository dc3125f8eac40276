// Which Qt platform the app runs on. The notch needs X11 (global pointer, click-through
// input shapes, stacking above other windows); in a Wayland session that also offers
// XWayland the app picks xcb itself, unless the user chose a platform, so that a launch
// from the autostart entry or the desktop's menu behaves like one from the start script.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

// The platform to ask Qt for, or none to leave Qt's own choice. `environment` reads a
// variable; `arguments` are the command line's.
std::optional<QByteArray>
chooseDisplayPlatform(const std::function<QByteArray(const char*)>& environment,
                      const QStringList& arguments);

// Sets QT_QPA_PLATFORM from the process's environment and arguments, before the
// application object exists. Returns whether it chose one.
bool chooseDisplayPlatform(int argc, char* argv[]);

} // namespace velmora
