/*
 * Exercises the coding agents pane together with the hook files it edits under home(). Tests
 * prepare or inspect those files directly, press Connect or Disconnect, and compare the file with
 * what the agent's row and the failure line show. The file is the source of truth for the
 * connection, while the done sounds live in the settings store. Fake sounds record what would have
 * been played.
 */
#include "agents/AgentHooks.h"
#include "settings/PaneFixtures.h"
#include "settings/panes/CodingAgentsSettingsPane.h"
#include "settings/panes/PaneControls.h"
#include "settings/panes/SoundPicker.h"
#include "ui/SystemColors.h"

#include <QFile>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class CodingAgentsSettingsPaneTest : public testing::Test {
protected:
    FakeSounds fake;
    SettingsStore store;
    AppSettings& settings = store.settings;

    static QString claudeFile() { return home() + "/.claude/settings.json"; }
    static QString codexFile() { return home() + "/.codex/hooks.json"; }
    // Creates missing parent folders and replaces the file's contents. An ASSERT returns only from
    // this helper, so the calling test carries on after a failure here. The data is flushed when
    // the QFile goes out of scope.
    static void write(const QString& path, const QByteArray& contents) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // A file that is missing or can't be opened gives the same empty result as an empty one; use
    // QFile::exists to tell them apart.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A file that can't be read or parsed counts as not installed, so false alone does not show
    // that the file is intact.
    static bool installedIn(CodingAgent agent, const QString& path) {
        const auto read = AgentHooks::read(path);
        return read && AgentHooks::isInstalled(agent, *read);
    }
    // What the agent's row offers: "Connected" with "Disconnect", or "Connect".
    static QString row(const QWidget& pane, const QString& agent) {
        // The Connected state needs both the label and its button. With the label shown,
        // Disconnect hidden and Connect hidden, both flags are false and the result is "both or
        // neither".
        const bool connected = shows(control(pane, agent + "Connected"), pane) &&
                               shows(control(pane, agent + "Disconnect"), pane);
        const bool connect = shows(control(pane, agent + "Connect"), pane);
        if (connected && !connect) return "Connected";
        if (connect && !connected) return "Connect";
        return "both or neither";
    }
    // Gives an empty string while the label is not shown, whatever text it may still hold.
    static QString failureLine(const QWidget& pane) {
        auto* line = pane.findChild<QLabel*>("agentsFailure");
        return shows(line, pane) ? line->text() : QString();
    }
};

} // namespace

TEST_F(CodingAgentsSettingsPaneTest, ConnectingInstallsTheHooksAndTheRowFollowsTheFile) {
    CodingAgentsSettingsPane pane(settings);
    EXPECT_EQ(row(pane, "claude"), "Connect");
    EXPECT_EQ(row(pane, "codex"), "Connect");
    EXPECT_EQ(failureLine(pane), "");

    control<QPushButton>(pane, "codexConnect")->click();
    // Checked straight after the click, without settle(): the file and the row have to be up to
    // date when the click returns.
    EXPECT_TRUE(installedIn(CodingAgent::codex, codexFile()));
    // Connecting one agent must not even create the other one's file.
    EXPECT_FALSE(QFile::exists(claudeFile()));
    EXPECT_EQ(row(pane, "codex"), "Connected");
    EXPECT_EQ(row(pane, "claude"), "Connect");
    EXPECT_EQ(pane.installed(), std::set<CodingAgent>{CodingAgent::codex});
    auto* label = control<SymbolLabel>(pane, "codexConnected");
    EXPECT_EQ(label->text(), "Connected");
    EXPECT_EQ(label->color(), SystemColors::green());

    // A pane shown later reads the files again.
    CodingAgentsSettingsPane again(settings);
    EXPECT_EQ(row(again, "codex"), "Connected");
    renderPane(again, "agents-codex-connected");
    EXPECT_TRUE(visibleTexts(again).contains("Page in the open notch"));
}

TEST_F(CodingAgentsSettingsPaneTest, AFileThatIsNotJSONShowsTheErrorAndStaysUntouched) {
    // Both braces are left open, so this is cut-off JSON that the parser has to reject.
    const QByteArray broken = "{\"model\": \"opus\",\n  \"hooks\": {\n";
    write(claudeFile(), broken);
    CodingAgentsSettingsPane pane(settings);
    EXPECT_EQ(row(pane, "claude"), "Connect");

    control<QPushButton>(pane, "claudeConnect")->click();
    const QString line = failureLine(pane);
    const QString prefix = claudeFile() + " couldn't be changed: ";
    EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString();
    // The expected reason comes from reading the same file again, so the test does not repeat the
    // parser's wording. Calling error() is valid only because this read fails.
    EXPECT_EQ(line.mid(prefix.size()), AgentHooks::read(claudeFile()).error().message());
    EXPECT_EQ(pane.findChild<QLabel*>("agentsFailure")->palette().color(QPalette::WindowText),
              SystemColors::red());
    EXPECT_EQ(contents(claudeFile()), broken) << "byte for byte";
    // A refused change must leave no backup behind either.
    EXPECT_FALSE(QFile::exists(claudeFile() + "." + AgentHooks::backupExtension()));
    EXPECT_EQ(row(pane, "claude"), "Connect");
    renderPane(pane, "agents-failure");

    // A change that succeeds, on the other agent, clears the line.
    control<QPushButton>(pane, "codexConnect")->click();
    EXPECT_EQ(failureLine(pane), "");
    EXPECT_EQ(row(pane, "codex"), "Connected");
    EXPECT_EQ(contents(claudeFile()), broken);
}

TEST_F(CodingAgentsSettingsPaneTest, DisconnectingKeepsTheUsersOwnHooks) {
    // The user's own command sits under the Stop event before the agent's hooks are installed into
    // the same file.
    write(claudeFile(),
          R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "my-notifier"}]}]}})");
    // Installed before the pane is built, so the pane has to find the connection in the file.
    ASSERT_TRUE(AgentHooks::install(CodingAgent::claude));
    CodingAgentsSettingsPane pane(settings);
    EXPECT_EQ(row(pane, "claude"), "Connected");

    control<QPushButton>(pane, "claudeDisconnect")->click();
    EXPECT_EQ(row(pane, "claude"), "Connect");
    EXPECT_EQ(failureLine(pane), "");
    EXPECT_FALSE(installedIn(CodingAgent::claude, claudeFile()));
    // Together with the next check this shows a selective removal: the user's command is still in
    // the file, and the marker of the installed hooks is gone.
    EXPECT_TRUE(contents(claudeFile()).contains("my-notifier"));
    EXPECT_FALSE(contents(claudeFile()).contains(AgentHooks::marker().toUtf8()));
}

TEST_F(CodingAgentsSettingsPaneTest, DoneSoundPickersShowTheStoreAndWriteIt) {
    // Only one agent gets a stored choice; the other shows its default, Pop, which tells the two
    // pickers apart.
    settings.setClaudeDoneSound(QStringLiteral("Morse"));
    CodingAgentsSettingsPane pane(settings);
    settle();
    auto* claude = control<SoundPicker>(pane, "claudeDoneSound");
    auto* codex = control<SoundPicker>(pane, "codexDoneSound");
    EXPECT_EQ(claude->chosenName(), "Morse");
    EXPECT_EQ(codex->chosenName(), "Pop");

    codex->choose(QString());
    settle();
    EXPECT_EQ(store.domain.string("codexDoneSound"), "");
    // Choosing for one agent must leave the other's stored sound alone.
    EXPECT_EQ(settings.claudeDoneSound(), "Morse");
    EXPECT_TRUE(fake.sounds.plays().isEmpty()) << "None is silent";
    settings.setCodexDoneSound(QStringLiteral("Sosumi"));
    settle();
    EXPECT_EQ(codex->chosenName(), "Sosumi");
}

TEST_F(CodingAgentsSettingsPaneTest, AFreshInstallsDoneSoundIsOfferedChosenAndPlaysWhatItSays) {
    // No alert tones on this system: the stored default "Droplet" sounds as "Glass".
    CodingAgentsSettingsPane pane(settings);
    settle();
    auto* claude = control<SoundPicker>(pane, "claudeDoneSound");
    EXPECT_EQ(claude->chosenName(), "Droplet");
    EXPECT_EQ(claude->currentText(), "Droplet (plays Glass)");
    // Moving to Morse first makes the next choice a real change, and clearing the log afterwards
    // drops whatever this step played.
    claude->choose("Morse");
    settle();
    fake.sounds.log.clear();
    claude->choose("Droplet");
    settle();
    // The chosen name is stored as it is, while the sound played is the substitute. Storing Glass
    // instead would lose the user's choice.
    EXPECT_EQ(settings.claudeDoneSound(), "Droplet");
    EXPECT_EQ(fake.sounds.plays(), QStringList{"play Glass"});
}
