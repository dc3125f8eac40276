// The bug report: one plain-text document about the app, this machine, its permissions,
// the settings, recent crash reports and the app's own recent log, headed by the user's
// note; and the three ways it leaves the app (posted to the feedback address, saved as a
// file, mentioned in a mail message).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <functional>
#include <optional>
#include <set>

namespace velmora {

class Accessibility;

class AppSettings;
class FileViewer;
class UrlOpener;

namespace BugReport {

// One display line: the frame in points, the top inset of a camera housing (0 for
// none) and the backing scale.
struct Display {
    double width = 0;
    double height = 0;
    double topInset = 0;
    double scale = 1;
};

// The command that prints the app's own log of the last three hours.
struct LogCommand {
    QString executable;
    QStringList arguments;
    double timeout = 25;
};

// Everything the document reads from outside the settings store.
struct Sources {
    QDateTime now;
    QString version;
    QString bundlePath;
    QString osVersion;
    // Vendor and product as the firmware names them; none where it names neither.
    std::optional<QString> model;
    QString chip;
    QList<Display> displays;
    // Whether the media keys are ours (no other program grabbed them).
    bool mediaKeysAllowed = true;
    // While they are not: the keys another program holds, where that is known.
    std::set<qint64> mediaKeysHeld;
    // The folder searched for the app's crash reports.
    QString crashFolder;
    LogCommand log;

    // This machine, now; the media keys as `mediaKeys` reads them, allowed without it.
    static Sources current(const Accessibility* mediaKeys = nullptr);
};

// The longest log excerpt, crash excerpt and posted body, in characters.
constexpr qsizetype logLimit = 160'000;
constexpr qsizetype crashLimit = 4'000;
constexpr qsizetype bodyLimit = 400'000;

// "<short version> (<build>)", each missing part written "?".
QString version(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
// The build number: the commit count and short hash of the checkout it was built from,
// none when the build had no git checkout to read.
std::optional<QString> buildNumber();
// The app's own version string.
QString version();

// The journal of this user for this process's executable, the last three hours.
LogCommand journalCommand();
// The machine's files, read as the document describes them; "?" for what is missing.
QString osVersion(const QString& osReleaseFile = QStringLiteral("/etc/os-release"));
// The machine's maker and product from the firmware's DMI table (sys_vendor and
// product_name in `dmiFolder`); none where neither can be read (no DMI on many ARM boards).
std::optional<QString> model(const QString& dmiFolder = QStringLiteral("/sys/class/dmi/id"));
QString chip(const QString& cpuInfoFile = QStringLiteral("/proc/cpuinfo"));

// The crash section of the reports in `folder`: the three newest whose names begin
// with "Velmora", or "none recorded for Velmora".
QString describeCrashes(const QString& folder);

// Gathers the document and hands it to `done` on the main thread, once the log
// command has finished (or timed out). Never fails.
void make(const AppSettings& settings, const QString& note, std::function<void(QString)> done,
          const Sources& sources = Sources::current());

// --- Delivery

// The update feed address given at build time (empty when none).
QString updateFeed();
// The feed address with its last path component replaced by "feedback"; none unless
// the feed is an https URL.
std::optional<QUrl> feedbackAddress(const QString& feed);
// The UTF-8 bytes that are posted: the whole report when it has at most `bodyLimit`
// characters. A longer one loses the beginning of its log section, never its header
// or note.
QByteArray body(const QString& report);
// Posts the report; `done` gets true exactly when the server answered 200. Without a
// usable feed it gets false at once and nothing is sent.
void send(const QString& report, std::function<void(bool)> done,
          const QString& feed = updateFeed());

// "Velmora report <UTC date>.txt".
QString suggestedFileName(const QDate& utcDate);
// Where the save dialog opens: the desktop folder the user's folder settings name (XDG
// user dirs) when it is there, else the home folder.
QString saveFolder();
// Asks for a file path, given the suggested one; empty when the user cancelled.
using SaveChooser = std::function<QString(const QString& suggestedPath)>;
// A modal save dialog titled "Save Bug Report" for plain text.
SaveChooser saveDialog();
// Lets the user choose a file (suggested in saveFolder()), writes the report there as
// UTF-8 atomically and shows it selected in the file manager; `shown` later hears whether
// a file manager opened. The written path, none when cancelled, or why the file could not
// be written (a full disk is no cancel).
std::expected<std::optional<QString>, QString> save(const QString& report,
                                                    const SaveChooser& choose, FileViewer& viewer,
                                                    std::function<void(bool shown)> shown = {});

// The mailto URL to the support address asking for the report file (named when saved).
QUrl mailURL(const std::optional<QString>& savedFile);
// Opens a new mail with that URL; false when nothing opened it.
bool mail(const std::optional<QString>& savedFile, UrlOpener& opener);

} // namespace BugReport
} // namespace velmora
