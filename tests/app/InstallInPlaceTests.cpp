// Installing a copy started from a build folder, in a temporary home.
#include "app/ApplicationsMover.h"
#include "core/PreferenceDomain.h"
#include "platform/linux/XdgAutostart.h"
#include "agents/LogCapture.h"
#include "support/FilesystemUser.h"
#include "support/SmallFilesystem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <thread>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace velmora;
namespace Mover = velmora::ApplicationsMover;

namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeInstallFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Holds the calling thread to file permissions as an ordinary user is, even when the
// tests run as root, while it lives (the capabilities stay permitted, so they come back).
class WithoutFileCapabilities {
public:
    WithoutFileCapabilities() {
        syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct data[2] = {m_saved[0], m_saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        syscall(SYS_capset, &m_header, data);
    }
    ~WithoutFileCapabilities() { syscall(SYS_capset, &m_header, m_saved); }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
};

class InstallInPlace : public testing::Test {
protected:
    QString home = test::home();
    QString build = home + "/src/velmora/build/src";
    PreferenceDomain preferences;
    Mover::Answer answer;
    int asked = 0;
    std::vector<QString> manual;
    std::vector<QStringList> started;
    bool canStart = true;

    InstallInPlace() {
        writeInstallFile(build + "/velmora", "#!/bin/sh\necho new\n");
        writeInstallFile(build + "/velmora-nowplaying-adapter", "adapter");
        writeInstallFile(build + "/velmora-nowplaying-stream", "stream");
        writeInstallFile(build + "/velmora-pointer-watch", "pointer watch");
        writeInstallFile(build + "/velmora-web.so", "web");
    }
    Mover::Environment environment() {
        Mover::Environment env;
        env.program = build + "/velmora";
        env.home = home;
        env.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        env.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        env.preferences = &preferences;
        env.processId = 4242;
        env.ask = [this] {
            ++asked;
            return answer;
        };
        env.showManual = [this](const QString& error, const QString&, const QString&) {
            manual.push_back(error);
        };
        env.startDetached = [this](const QString& program, const QStringList& arguments) {
            started.push_back(QStringList{program} + arguments);
            return canStart;
        };
        return env;
    }
    QString installed() const { return Mover::installFolder(home) + "/velmora"; }
    // Where an install interrupted by an older version left its copy.
    QString installing() const { return home + "/.local/lib/.velmora-installing"; }
    // What lies beside the installed copy.
    QStringList besideTheCopy() const {
        QStringList names = QDir(home + "/.local/lib")
                                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                           QDir::NoDotAndDotDot);
        names.removeAll("velmora");
        return names;
    }
    // A folder of the user's with work in it, which links lead to.
    QString thesis = home + "/Projects/thesis";
    void makeThesis() {
        writeInstallFile(thesis + "/chapter1.tex", "chapter one");
        writeInstallFile(thesis + "/figures/plot.pdf", "plot");
    }
    void expectThesisKept() {
        EXPECT_EQ(contentsOf(thesis + "/chapter1.tex"), "chapter one");
        EXPECT_EQ(contentsOf(thesis + "/figures/plot.pdf"), "plot");
        EXPECT_EQ(QDir(thesis).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{"chapter1.tex", "figures"}))
            << "nothing was written into it either";
    }
    void expectInstalled() {
        EXPECT_TRUE(manual.empty()) << (manual.empty() ? "" : manual[0].toStdString());
        EXPECT_FALSE(QFileInfo(Mover::installFolder(home)).isSymLink());
        EXPECT_EQ(contentsOf(installed()), contentsOf(build + "/velmora"));
        EXPECT_EQ(contentsOf(Mover::installFolder(home) + "/velmora-pointer-watch"),
                  "pointer watch");
    }
};

} // namespace

TEST(InstallInPlaceRules, InstalledLocationsAreUnderLocalOrASystemPrefix) {
    const struct {
        const char* path;
        bool installed;
    } cases[] = {
        {"/home/ada/.local/lib/velmora/velmora", true},
        {"~/.local/bin/velmora", true},
        {"/usr/bin/velmora", true},
        {"/usr/local/bin/velmora", true},
        {"/opt/velmora/velmora", true},
        {"/home/ada/src/velmora/build/src/velmora", false},
        {"/home/ada/.local/../src/velmora", false},
        {"/home/ada/.localstuff/velmora", false},
        {"/usrx/bin/velmora", false},
        {"/tmp/../usr/bin/velmora", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mover::isInstalledLocation(c.path, "/home/ada"), c.installed) << c.path;
}

TEST_F(InstallInPlace, AnInstalledCopyReachedThroughALinkIsNotAsked) {
    // The running program's path has its links resolved; $HOME, or ~/.local, is a link.
    const QString data = home + "/data";
    writeInstallFile(data + "/ada/.local/lib/velmora/velmora", "installed");
    writeInstallFile(data + "/local/lib/velmora/velmora", "installed");
    QDir().mkpath(home + "/bob");
    ASSERT_TRUE(QFile::link(data + "/ada", home + "/ada"));
    ASSERT_TRUE(QFile::link(data + "/local", home + "/bob/.local"));
    const struct {
        QString program, home;
        bool installed;
    } cases[] = {
        {data + "/ada/.local/lib/velmora/velmora", home + "/ada", true},
        {data + "/local/lib/velmora/velmora", home + "/bob", true},
        {build + "/velmora", home + "/ada", false},
        {data + "/local/lib/velmora/velmora", home + "/ada", false},
    };
    for (const auto& c : cases) {
        auto env = environment();
        env.program = c.program;
        env.home = c.home;
        const int before = asked;
        EXPECT_FALSE(Mover::offerIfNeeded(env));
        EXPECT_EQ(asked - before, c.installed ? 0 : 1) << c.program.toStdString();
    }
    EXPECT_TRUE(started.empty());
}

TEST_F(InstallInPlace, AnInstalledCopyIsNotAskedAndNotNowAsksAgainUnlessDeclinedForGood) {
    auto env = environment();
    env.program = Mover::installFolder(home) + "/velmora";
    EXPECT_FALSE(Mover::offerIfNeeded(env));
    EXPECT_EQ(asked, 0);

    answer = {false, false};
    EXPECT_FALSE(Mover::offerIfNeeded(environment()));
    EXPECT_FALSE(Mover::offerIfNeeded(environment()));
    EXPECT_EQ(asked, 2);
    answer = {false, true};
    EXPECT_FALSE(Mover::offerIfNeeded(environment()));
    EXPECT_EQ(preferences.boolean(Mover::declinedKey), true);
    EXPECT_FALSE(Mover::offerIfNeeded(environment()));
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(QFileInfo::exists(Mover::installFolder(home)));
    EXPECT_TRUE(started.empty());
}

TEST_F(InstallInPlace, AcceptingInstallsReplacesAnOlderCopyPointsAutostartAtItAndRelaunches) {
    // An older install, and an autostart entry that points into the build folder.
    writeInstallFile(installed(), "old");
    writeInstallFile(Mover::installFolder(home) + "/left-over", "old");
    const QString autostartFolder = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart";
    XdgAutostart buildEntry(autostartFolder, build + "/velmora");
    ASSERT_EQ(buildEntry.registerApp(), std::nullopt);

    answer = {true, true};
    ASSERT_TRUE(Mover::offerIfNeeded(environment()));
    EXPECT_TRUE(manual.empty());
    EXPECT_EQ(preferences.boolean(Mover::declinedKey), true) << "the box was ticked";
    EXPECT_EQ(contentsOf(installed()), contentsOf(build + "/velmora"));
    EXPECT_TRUE(QFileInfo(installed()).isExecutable());
    EXPECT_EQ(contentsOf(Mover::installFolder(home) + "/velmora-nowplaying-adapter"), "adapter");
    EXPECT_EQ(contentsOf(Mover::installFolder(home) + "/velmora-nowplaying-stream"), "stream");
    EXPECT_EQ(contentsOf(Mover::installFolder(home) + "/velmora-pointer-watch"), "pointer watch");
    EXPECT_EQ(contentsOf(Mover::installFolder(home) + "/velmora-web.so"), "web");
    EXPECT_FALSE(QFileInfo::exists(Mover::installFolder(home) + "/left-over"));
    EXPECT_EQ(besideTheCopy(), QStringList{});
    EXPECT_EQ(QFileInfo(home + "/.local/bin/velmora").symLinkTarget(), installed());

    const QString exec = "Exec=" + XdgAutostart::execValue(installed()) + "\n";
    const QString entry = QString::fromUtf8(contentsOf(qEnvironmentVariable("XDG_DATA_HOME") +
                                                       "/applications/com.tarrow.velmora.desktop"));
    EXPECT_TRUE(entry.contains(exec)) << entry.toStdString();
    EXPECT_TRUE(entry.contains("Icon=com.tarrow.velmora\n"));
    const QImage icon(qEnvironmentVariable("XDG_DATA_HOME") +
                      "/icons/hicolor/256x256/apps/com.tarrow.velmora.png");
    EXPECT_EQ(icon.size(), QSize(256, 256)) << "the entry's icon is there";
    EXPECT_EQ(qAlpha(icon.pixel(128, 20)), 255) << "the rounded square";
    EXPECT_EQ(qAlpha(icon.pixel(2, 2)), 0) << "its transparent corner";
    EXPECT_TRUE(QString::fromUtf8(contentsOf(buildEntry.entryPath())).contains(exec));

    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first(), "/bin/sh");
    EXPECT_EQ(started[0].mid(started[0].size() - 2), (QStringList{"4242", installed()}));
    // The build copy itself stays where it is.
    EXPECT_TRUE(QFileInfo::exists(build + "/velmora"));
}

TEST_F(InstallInPlace, ACopyThatFailsExplainsTheManualWayAndLaunchingGoesOn) {
    // The target cannot be written: as root no permission stops a write, so a file
    // stands where the folder has to go.
    QDir().mkpath(home + "/.local");
    if (::geteuid() == 0) {
        writeInstallFile(home + "/.local/lib", "in the way");
    } else {
        QDir().mkpath(home + "/.local/lib");
        QFile::setPermissions(home + "/.local/lib", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    answer = {true, false};
    EXPECT_FALSE(Mover::offerIfNeeded(environment()));
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_FALSE(manual[0].isEmpty());
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/bin/velmora"));
    EXPECT_EQ(preferences.boolean(Mover::declinedKey), std::nullopt) << "asked again next time";
    QFile::setPermissions(home + "/.local/lib",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(InstallInPlace, TheInstalledCopyStartsOnlyOnceTheOldProcessHasGone) {
    // The installed program leaves a mark; the "old process" is a sleep we end.
    writeInstallFile(build + "/velmora", "#!/bin/sh\ntouch \"$HOME/started\"\n");
    QProcess old;
    old.start("sleep", {"30"});
    ASSERT_TRUE(old.waitForStarted());
    auto env = environment();
    env.processId = old.processId();
    env.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    answer = {true, false};
    ASSERT_TRUE(Mover::offerIfNeeded(env));
    EXPECT_FALSE(test::waitUntil([&] { return QFileInfo::exists(home + "/started"); }, 600));
    old.kill();
    old.waitForFinished();
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo::exists(home + "/started"); }));
}

// The folders open only on "Show Folders": a dialog closed with its Close button, with
// Escape, or ended under it as the app quits opens nothing.
TEST(ManualInstallWarning, OpensTheFoldersOnlyWhenAsked) {
    const QString from = test::home() + "/build/velmora";
    const QString to = test::home() + "/.local/lib/velmora";
    const std::vector<std::pair<const char*, std::function<void(QMessageBox&)>>> cases{
        {"Close", [](QMessageBox& box) { box.button(QMessageBox::Close)->click(); }},
        {"Escape",
         [](QMessageBox& box) {
             box.show();
             QTest::keyClick(&box, Qt::Key_Escape);
         }},
        {"quit under it", [](QMessageBox& box) { box.done(0); }},
        {"Show Folders",
         [](QMessageBox& box) {
             for (QAbstractButton* button : box.buttons())
                 if (button->text() == "Show Folders") button->click();
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        QList<QUrl> opened;
        ApplicationsMover::showManual("no room", from, to, run,
                                      [&](const QUrl& folder) { opened << folder; });
        if (std::string_view(name) == "Show Folders")
            EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(to),
                                          QUrl::fromLocalFile(test::home() + "/build")}));
        else
            EXPECT_TRUE(opened.isEmpty());
    }
}

// A link where the installed copy or the copy being made goes (a dotfile manager's) is
// replaced as a link: the folder it leads to keeps everything and gains nothing.
TEST_F(InstallInPlace, ALinkInPlaceOfTheCopyIsReplacedNotFollowed) {
    for (const QString& link : {Mover::installFolder(home), installing()}) {
        SCOPED_TRACE(link.toStdString());
        makeThesis();
        QDir().mkpath(home + "/.local/lib");
        ASSERT_TRUE(QFile::link(thesis, link));
        answer = {true, false};
        ASSERT_TRUE(Mover::offerIfNeeded(environment()));
        expectInstalled();
        EXPECT_EQ(besideTheCopy(), QStringList{}) << "nothing left beside it";
        expectThesisKept();
        ASSERT_TRUE(QDir(home + "/.local/lib").removeRecursively());
    }
}

// A copy that cannot be made leaves the older copy as it was, and nothing beside it.
TEST_F(InstallInPlace, AFailedCopyLeavesTheOlderCopyAndNothingElse) {
    writeInstallFile(installed(), "old");
    // A companion that cannot be copied as a file.
    ASSERT_TRUE(QFile::remove(build + "/velmora-web.so"));
    ASSERT_TRUE(QDir().mkpath(build + "/velmora-web.so/not-a-file"));
    answer = {true, false};
    EXPECT_FALSE(Mover::offerIfNeeded(environment()));
    ASSERT_EQ(manual.size(), 1u);
    EXPECT_EQ(contentsOf(installed()), "old");
    EXPECT_EQ(besideTheCopy(), QStringList{});
    EXPECT_TRUE(started.empty());
}

// The new copy takes the older one's place before the older one is removed: an older copy
// that cannot be removed in full (a folder in it the user may not change, another user's
// folder in it) still leaves a whole program, and another user's files are not entered.
TEST_F(InstallInPlace, TheNewCopyIsInPlaceBeforeTheOlderOneGoes) {
    const QString folder = Mover::installFolder(home);
    writeInstallFile(installed(), "old");
    writeInstallFile(folder + "/locked/kept.txt", "locked");
    ASSERT_EQ(::chmod(QFile::encodeName(folder + "/locked").constData(), 0500), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        writeInstallFile(folder + "/shared/theirs.txt", "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(folder + "/shared").constData(),
                          test::FilesystemUser::nobody, test::FilesystemUser::nobody),
                  0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder + "/shared").constData(), 0777), 0);
    }
    answer = {true, false};
    {
        const WithoutFileCapabilities ordinary;
        EXPECT_TRUE(Mover::offerIfNeeded(environment()));
    }
    expectInstalled();
    EXPECT_FALSE(QFileInfo::exists(folder + "/locked"));
    // What could not go stays beside it.
    const QStringList left = besideTheCopy();
    ASSERT_EQ(left.size(), 1u);
    const QString leftover = home + "/.local/lib/" + left[0];
    EXPECT_EQ(contentsOf(leftover + "/locked/kept.txt"), "locked");
    if (root) {
        EXPECT_EQ(contentsOf(leftover + "/shared/theirs.txt"), "theirs");
    }

    // It blocks no later install, and stays while it cannot go.
    writeInstallFile(build + "/velmora", "newer build");
    manual.clear();
    {
        const WithoutFileCapabilities ordinary;
        EXPECT_TRUE(Mover::offerIfNeeded(environment()));
    }
    expectInstalled();
    EXPECT_EQ(contentsOf(installed()), "newer build");
    EXPECT_EQ(contentsOf(leftover + "/locked/kept.txt"), "locked");
    EXPECT_EQ(besideTheCopy(), left) << "the copy it replaced went in full";
    ::chmod(QFile::encodeName(leftover + "/locked").constData(), 0700);
}

// An install cut short leaves its copy, or the older copy it replaced, beside the
// installed one, and a new launcher beside the old: the installed copy removes them when
// it starts (links as links, another user's folder not entered) and says in one line
// what cannot go. A copy started from anywhere else removes nothing.
TEST_F(InstallInPlace, TheInstalledCopyRemovesWhatInterruptedInstallsLeft) {
    makeThesis();
    const QString lib = home + "/.local/lib";
    writeInstallFile(installed(), "installed");
    writeInstallFile(lib + "/.velmora-installing-older/velmora", "the older copy");
    writeInstallFile(lib + "/.velmora-installing-partial/velmora-nowplaying-adapter", "part");
    writeInstallFile(lib + "/.velmora-replaced/velmora-web.so", "older");
    ASSERT_TRUE(QFile::link(thesis, lib + "/.velmora-installing-link"));
    writeInstallFile(lib + "/unrelated/kept.txt", "kept");
    QDir().mkpath(home + "/.local/bin");
    ASSERT_TRUE(QFile::link(installed(), home + "/.local/bin/velmora"));
    ASSERT_TRUE(QFile::link(installed(), home + "/.local/bin/.velmora-launcher-4k2x"));
    const bool root = ::geteuid() == 0;
    if (root) {
        writeInstallFile(lib + "/.velmora-installing-shared/theirs/file", "theirs");
        ASSERT_EQ(::chown(QFile::encodeName(lib + "/.velmora-installing-shared/theirs").constData(),
                          test::FilesystemUser::nobody, test::FilesystemUser::nobody),
                  0);
    }

    EXPECT_FALSE(Mover::sweepEarlierInstalls(build + "/velmora", home).joinable());
    EXPECT_EQ(besideTheCopy().size(), root ? 6 : 5) << "a build copy removes nothing";

    test::LogCapture log;
    std::jthread sweep = Mover::sweepEarlierInstalls(installed(), home);
    ASSERT_TRUE(sweep.joinable());
    sweep.join();
    EXPECT_EQ(besideTheCopy(), root ? (QStringList{".velmora-installing-shared", "unrelated"})
                                    : QStringList{"unrelated"});
    EXPECT_EQ(contentsOf(installed()), "installed");
    EXPECT_EQ(contentsOf(lib + "/unrelated/kept.txt"), "kept");
    EXPECT_EQ(QDir(home + "/.local/bin").entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                   QDir::NoDotAndDotDot),
              QStringList{"velmora"});
    expectThesisKept();
    const QStringList said = log.lines.filter("Left from an earlier install");
    ASSERT_EQ(said.size(), root ? 1 : 0) << log.lines.join('\n').toStdString();
    if (root) {
        EXPECT_TRUE(said[0].contains(lib + "/.velmora-installing-shared/theirs")) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains("it belongs to another user"));
        EXPECT_EQ(contentsOf(lib + "/.velmora-installing-shared/theirs/file"), "theirs");
        ::chown(QFile::encodeName(lib + "/.velmora-installing-shared/theirs").constData(), 0, 0);
    }
}

// The new launcher takes the old one's place in one step: when it cannot be made (here
// the disk is full), the old launcher is still there.
TEST_F(InstallInPlace, ALauncherThatCannotBeMadeLeavesTheOldOne) {
    // A link as long as this is kept in a page of its own, which a full disk has not.
    const QString longHome = home + "/" + QString(120, 'h');
    const QString bin = longHome + "/.local/bin";
    test::SmallFilesystem disk(bin);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    ASSERT_TRUE(QFile::link("/opt/old/velmora", bin + "/velmora"));
    disk.fill();
    auto env = environment();
    env.home = longHome;
    EXPECT_TRUE(Mover::install(env).has_value()) << "the launcher could not be made";
    EXPECT_EQ(QFileInfo(bin + "/velmora").symLinkTarget(), "/opt/old/velmora");
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                  QDir::NoDotAndDotDot),
              (QStringList{".filler", "velmora"}))
        << "nothing else left beside it";
}
