#include "app/ApplicationsMover.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "core/SafeRemoval.h"
#include "core/PreferenceDomain.h"
#include "notchkit/Brand.h"
#include "notchui/ProductSceneRenderer.h"
#include "platform/WebTransport.h"
#include "platform/linux/XdgAutostart.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::ApplicationsMover {

namespace {

constexpr auto programName = "velmora";
constexpr auto adapterName = "velmora-nowplaying-adapter";
constexpr auto adapterStreamName = "velmora-nowplaying-stream"; // what the adapter runs
constexpr auto pointerWatchName = "velmora-pointer-watch";
constexpr auto desktopEntryName = "com.tarrow.velmora.desktop";

QString standardizedPath(QString path, const QString& home) {
    if (path == u"~" || path.startsWith(u"~/")) path = home + path.mid(1);
    return QDir::cleanPath(path);
}

QString moverText(const char* source) {
    return QCoreApplication::translate("ApplicationsMover", source);
}

std::optional<QString> copyExecutable(const QString& from, const QString& to) {
    struct stat info {};
    const mode_t mode =
        ::stat(QFile::encodeName(from).constData(), &info) == 0 ? info.st_mode & 07777 : 0755;
    if (auto copied = copyFileAtomically(from, to, {.mode = mode | S_IRWXU}); !copied)
        return moverText("Couldn't copy “%1” to “%2”: %3").arg(from, to, copied.error());
    return std::nullopt;
}

std::optional<QString> writeDesktopEntry(const QString& folder, const QString& program) {
    if (!QDir().mkpath(folder)) return moverText("Couldn't create the folder “%1”.").arg(folder);
    const QString path = folder + u'/' + QLatin1StringView(desktopEntryName);
    const QString entry = XdgAutostart::entryText(program, QStringLiteral("Categories=Utility;\n"));
    if (auto written = writeFileAtomically(path, entry.toUtf8()); !written)
        return moverText("Couldn't write “%1”: %2").arg(path, written.error());
    return std::nullopt;
}

// The programs: the program and what it finds beside itself (the now-playing adapter's
// two programs, the pointer watch, the web module and the headphone card's 3-D module).
std::optional<QString> fill(const QString& folder, const QString& program) {
    if (auto error = copyExecutable(program, folder + u'/' + QLatin1StringView(programName)))
        return error;
    for (const char* companion : {adapterName, adapterStreamName, pointerWatchName,
                                  WebTransport::moduleName, ProductSceneRenderer::moduleName}) {
        const QString path = QFileInfo(program).path() + u'/' + QLatin1StringView(companion);
        if (QFileInfo::exists(path))
            if (auto error = copyExecutable(path, folder + u'/' + QLatin1StringView(companion)))
                return error;
    }
    return std::nullopt;
}

// Another user's folder where the copy goes stays: it is not replaced, nor entered.
std::optional<QString> replaceable(const QString& folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid != ::geteuid())
        return moverText("Couldn't replace “%1”: it belongs to another user.").arg(folder);
    return std::nullopt;
}

// Puts the new copy at `folder` in place of whatever is there, in one step where the file
// system allows it, so a failure at any point leaves one copy or the other in place; the
// older copy (a link in its place: the link alone, not what it leads to) goes afterwards.
// A copy still running keeps its open files.
std::optional<QString> putInPlace(const QString& temporary, const QString& folder) {
    const QByteArray from = QFile::encodeName(temporary), to = QFile::encodeName(folder);
    const QString moveFailed = moverText("Couldn't move “%1” to “%2”.").arg(temporary, folder);
    struct stat info {};
    if (::lstat(to.constData(), &info) != 0) {
        if (errno != ENOENT) return moveFailed;
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) ==
            0)
            return std::nullopt;
        if ((errno != EINVAL && errno != ENOSYS) || ::rename(from.constData(), to.constData()) != 0)
            return moveFailed;
        return std::nullopt;
    }
    QString older = temporary; // where the older copy is once the new one is in
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return moveFailed;
        // A file system without the exchange: the older copy is moved aside first (beside
        // the new copy's own unique name, so nothing is there), and back when the new one
        // cannot take its place.
        older = temporary + QStringLiteral("-replaced");
        const QByteArray aside = QFile::encodeName(older);
        if (::rename(to.constData(), aside.constData()) != 0) return moveFailed;
        if (::rename(from.constData(), to.constData()) != 0) {
            ::rename(aside.constData(), to.constData());
            return moveFailed;
        }
    }
    if (auto removed = removeTree(older); !removed)
        qCWarning(lcApp).noquote() << "The older copy was not removed in full:"
                                   << removed.error().text();
    return std::nullopt;
}

} // namespace

bool isInstalledLocation(const QString& program, const QString& home) {
    const auto installedUnder = [](const QString& path, const QString& local) {
        return (!local.isEmpty() && path.startsWith(local + u'/')) || path.startsWith(u"/usr/") ||
               path.startsWith(u"/opt/");
    };
    const QString path = standardizedPath(program, home);
    const QString local = QDir::cleanPath(home) + QStringLiteral("/.local");
    if (installedUnder(path, local)) return true;
    // The running program's own path has its links resolved while $HOME may not: a home
    // or ~/.local reached through a link is compared with the links resolved on both sides.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return !resolved.isEmpty() && installedUnder(resolved, QFileInfo(local).canonicalFilePath());
}

QString installFolder(const QString& home) {
    return QDir::cleanPath(home) + QStringLiteral("/.local/lib/velmora");
}

namespace {

// A new launcher's name until it is renamed into place.
constexpr auto newLauncherPrefix = ".velmora-launcher-";

QStringList leftoversIn(const QString& folder, const QStringList& patterns) {
    QStringList paths;
    for (const QString& name :
         QDir(folder).entryList(patterns, QDir::AllEntries | QDir::System | QDir::Hidden))
        paths << folder + u'/' + name;
    return paths;
}

QString binFolder(const QString& home) {
    return QDir::cleanPath(home) + QStringLiteral("/.local/bin");
}

// Removes what earlier installs left (a link among them as a link). What still cannot go
// (a folder in it the user may not change, or another user's) stays and is said in one
// line; it blocks no install, as each install makes its copy under a name of its own.
void sweepLeftovers(const QString& home, std::stop_token stop = {}) {
    const QString lib = QFileInfo(installFolder(home)).path();
    // Beside the copy, an interrupted copy or the parts of an older copy that could not
    // go; beside the launcher, a new launcher that was not renamed into place.
    const QStringList leftovers =
        leftoversIn(lib, {QStringLiteral(".velmora-installing*"),
                          QStringLiteral(".velmora-replaced*")}) +
        leftoversIn(binFolder(home), {QString::fromLatin1(newLauncherPrefix) + u'*'});
    std::optional<RemovalProblem> first;
    qsizetype left = 0;
    for (const QString& path : leftovers) {
        if (stop.stop_requested()) return;
        if (auto removed = removeTree(path, stop); !removed) {
            if (stop.stop_requested()) return;
            if (!first) first = removed.error();
            ++left;
        }
    }
    if (!first) return;
    if (left == 1)
        qCWarning(lcApp).noquote() << "Left from an earlier install:" << first->text();
    else
        qCWarning(lcApp).noquote() << "Left from earlier installs:" << first->text()
                                   << QStringLiteral("(and %1 more)").arg(left - 1);
}

// Puts a link to `program` at `launcher` in one step: made under a name of its own
// beside it, then renamed over whatever is there, so that at every moment there is the
// old launcher or the new one.
std::optional<QString> placeLauncher(const QString& program, const QString& launcher) {
    const QString failedText = moverText("Couldn't make the launcher “%1”.").arg(launcher);
    const QByteArray target = QFile::encodeName(program);
    const QString prefix = QFileInfo(launcher).path() + u'/' + QString::fromLatin1(newLauncherPrefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary = QFile::encodeName(
            prefix + QString::number(QRandomGenerator::global()->generate(), 36));
        if (::symlink(target.constData(), temporary.constData()) != 0) {
            if (errno == EEXIST) continue;
            return failedText;
        }
        if (::rename(temporary.constData(), QFile::encodeName(launcher).constData()) != 0) {
            ::unlink(temporary.constData());
            return failedText;
        }
        return std::nullopt;
    }
    return failedText;
}

// A new folder beside the destination, under a name no other install uses.
std::optional<QString> makeInstallingFolder(const QString& parent) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = parent + QStringLiteral("/.velmora-installing-") +
                             QString::number(QRandomGenerator::global()->generate(), 36);
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) return path;
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> install(const Environment& env) {
    const QString folder = installFolder(env.home);
    const QString parent = QFileInfo(folder).path();
    if (!QDir().mkpath(parent)) return moverText("Couldn't create the folder “%1”.").arg(parent);
    if (auto problem = replaceable(folder)) return problem;
    sweepLeftovers(env.home);
    // The copy is made in a hidden folder beside the destination, then put in place.
    const std::optional<QString> made = makeInstallingFolder(parent);
    if (!made) return moverText("Couldn't create a folder in “%1”.").arg(parent);
    const QString temporary = *made;
    if (auto error = fill(temporary, env.program)) {
        removeTree(temporary);
        return error;
    }
    if (auto error = putInPlace(temporary, folder)) {
        removeTree(temporary);
        return error;
    }
    const QString program = folder + u'/' + QLatin1StringView(programName);

    const QString bin = binFolder(env.home);
    QDir().mkpath(bin);
    if (auto error = placeLauncher(program, bin + u'/' + QLatin1StringView(programName)))
        return error;
    if (auto error = writeDesktopEntry(env.dataHome + QStringLiteral("/applications"), program))
        return error;
    // The entry's icon, in the icon theme's folder the desktop's menus look in.
    const QString icons = env.dataHome + QStringLiteral("/icons/hicolor/256x256/apps");
    const QString icon = icons + QStringLiteral("/com.tarrow.velmora.png");
    QByteArray png;
    QBuffer buffer(&png);
    if (!QDir().mkpath(icons) || !buffer.open(QIODevice::WriteOnly) ||
        !Brand::appIcon(256).save(&buffer, "PNG"))
        return moverText("Couldn't write “%1”.").arg(icon);
    if (auto written = writeFileAtomically(icon, png); !written)
        return moverText("Couldn't write “%1”: %2").arg(icon, written.error());
    XdgAutostart autostart(env.configHome + QStringLiteral("/autostart"), program);
    if (autostart.status() == LoginItems::Status::enabled)
        if (auto error = autostart.registerApp()) return error;
    return std::nullopt;
}

std::jthread sweepEarlierInstalls(const QString& program, const QString& home) {
    const QString folder = QFileInfo(installFolder(home)).canonicalFilePath();
    if (folder.isEmpty() || QFileInfo(program).canonicalPath() != folder) return {};
    return std::jthread([home](std::stop_token stop) { sweepLeftovers(home, stop); });
}

bool offerIfNeeded(const Environment& env) {
    if (isInstalledLocation(env.program, env.home)) return false;
    if (env.preferences &&
        env.preferences->boolean(QString::fromLatin1(declinedKey)).value_or(false))
        return false;
    const Answer answer = env.ask ? env.ask() : Answer{};
    if (answer.dontAskAgain && env.preferences)
        env.preferences->set(true, QString::fromLatin1(declinedKey));
    if (!answer.install) return false;
    if (auto error = install(env)) {
        if (env.showManual) env.showManual(*error, env.program, installFolder(env.home));
        return false;
    }
    const QString program = installFolder(env.home) + u'/' + QLatin1StringView(programName);
    // Waits for this process to end (one Velmora runs at a time), then starts the copy.
    const QStringList arguments{
        QStringLiteral("-c"),
        QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\""),
        QStringLiteral("sh"), QString::number(env.processId), program};
    if (!env.startDetached || !env.startDetached(QStringLiteral("/bin/sh"), arguments)) {
        QMessageBox box(QMessageBox::Information, moverText("Velmora is installed"),
                        moverText("Velmora is installed"), QMessageBox::Ok);
        box.setInformativeText(
            moverText("This copy is about to quit; start Velmora from your applications menu."));
        box.exec();
    }
    return true;
}

void showManual(const QString& error, const QString& from, const QString& to,
                const std::function<void(QMessageBox&)>& run,
                const std::function<void(const QUrl&)>& open) {
    QMessageBox box(QMessageBox::Warning, moverText("Install Velmora by hand"),
                    moverText("Install Velmora by hand"), QMessageBox::NoButton);
    box.setInformativeText(
        moverText("Velmora couldn't install itself (%1). Quit it, then copy “%2” and "
                  "the files beside it (“velmora-nowplaying-adapter”, "
                  "“velmora-nowplaying-stream”, “velmora-pointer-watch”, “velmora-web.so”, "
                  "“velmora-product-scene.so”) into “%3”, or run "
                  "“cmake --install” from the build folder.")
            .arg(error, from, to));
    QPushButton* show = box.addButton(moverText("Show Folders"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Close);
    box.setDefaultButton(show);
    run(box);
    if (box.clickedButton() != show) return;
    QDir().mkpath(to);
    open(QUrl::fromLocalFile(to));
    open(QUrl::fromLocalFile(QFileInfo(from).path()));
}

Environment Environment::system(PreferenceDomain& preferences) {
    Environment env;
    env.program = QCoreApplication::applicationFilePath();
    env.home = QDir::homePath();
    env.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    env.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    env.preferences = &preferences;
    env.processId = QCoreApplication::applicationPid();
    env.ask = [] {
        // On the virtual display that `make run` starts without a screen nobody could
        // answer: not now.
        if (qEnvironmentVariableIsSet("VELMORA_VIRTUAL_DISPLAY")) return Answer{};
        QMessageBox box(QMessageBox::Question, moverText("Install Velmora"),
                        moverText("Install Velmora for you?"), QMessageBox::NoButton);
        box.setInformativeText(
            moverText("Velmora is running from where it was built or downloaded. Installed in your "
                      "home folder, it shows in your applications menu and keeps starting at login "
                      "when this folder goes away."));
        QPushButton* install = box.addButton(moverText("Install"), QMessageBox::AcceptRole);
        box.addButton(moverText("Not Now"), QMessageBox::RejectRole);
        box.setDefaultButton(install);
        auto* dontAsk = new QCheckBox(moverText("Don't ask again"));
        box.setCheckBox(dontAsk);
        box.exec();
        return Answer{box.clickedButton() == install, dontAsk->isChecked()};
    };
    env.showManual = [](const QString& error, const QString& from, const QString& to) {
        ApplicationsMover::showManual(
            error, from, to, [](QMessageBox& box) { box.exec(); },
            [](const QUrl& folder) { QDesktopServices::openUrl(folder); });
    };
    env.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    return env;
}

bool offerIfNeeded(PreferenceDomain& preferences) {
    return offerIfNeeded(Environment::system(preferences));
}

} // namespace velmora::ApplicationsMover
