// Installing the app for this user. Started from anywhere but an installed location (a
// build folder, a download), Velmora offers at launch to install itself under ~/.local,
// until the user accepts or declines for good: the program and the now-playing adapter
// go to ~/.local/lib/velmora (replacing an older copy), a launcher to ~/.local/bin, a
// desktop entry to the user's applications folder so the desktop's menu finds it, an
// existing autostart entry is pointed at the new copy, and the new copy starts once this
// process has exited.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <thread>

class QMessageBox;
class QUrl;

namespace velmora {

class PreferenceDomain;

namespace ApplicationsMover {

// Set when the user asked not to be asked again.
inline constexpr const char* declinedKey = "declinedMoveToApplications";

struct Answer {
    bool install = false;
    bool dontAskAgain = false;
};

// What the mover works with; system() is the running program and the real desktop.
struct Environment {
    QString program;    // the running program's path
    QString home;       // the home folder
    QString dataHome;   // XDG_DATA_HOME
    QString configHome; // XDG_CONFIG_HOME
    PreferenceDomain* preferences = nullptr;
    // Shows the offer and returns the answer.
    std::function<Answer()> ask;
    // Explains how to install by hand after `error`, and shows the folders.
    std::function<void(const QString& error, const QString& from, const QString& to)> showManual;
    // Starts a program that outlives this one; false when it would not start.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    qint64 processId = 0;

    static Environment system(PreferenceDomain& preferences);
};

// Runs the offer; true when the installed copy is about to start and this copy is to
// quit at once.
bool offerIfNeeded(const Environment& environment);
bool offerIfNeeded(PreferenceDomain& preferences);

// True when `program` needs no offer: it lies under the home folder's ".local/" or a
// system prefix ("/usr/", "/opt/"), after resolving "..", "." and "~", or once symbolic
// links are resolved in both paths.
bool isInstalledLocation(const QString& program, const QString& home);

// The warning that explains how to install by hand after `error`; `run` shows it (the
// dialog's exec() by default). The two folders open, through `open`, only when the user
// presses "Show Folders": closing the dialog, or the app quitting under it, opens nothing.
void showManual(const QString& error, const QString& from, const QString& to,
                const std::function<void(QMessageBox&)>& run,
                const std::function<void(const QUrl&)>& open);

// Where the copy goes: "<home>/.local/lib/velmora".
QString installFolder(const QString& home);

// Copies the program (and the adapter beside it) into place and writes the launcher,
// the desktop entry and the autostart entry; the error's description on failure. What
// earlier installs left is removed first.
std::optional<QString> install(const Environment& environment);

// When `program` is the installed copy, removes on a thread of its own what earlier
// installs left beside it and beside the launcher (an install cut short leaves its copy,
// or the older copy it replaced), and says in one line what cannot go; stopped when the
// thread goes. Otherwise no thread.
std::jthread sweepEarlierInstalls(const QString& program, const QString& home);

} // namespace ApplicationsMover

} // namespace velmora
