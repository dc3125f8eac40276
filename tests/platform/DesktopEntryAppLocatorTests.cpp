/*
 * Checks the path from an application identifier to its desktop entry and from the entry to a
 * display name. The tests write real .desktop files below test::home() and hand the code under
 * test an identifier, a URL or a path. The last test gives the same damaged bytes to the name,
 * icon and autostart readers, so that a change in how one of them parses is tried on the same
 * inputs as the others.
 */
#include "platform/linux/DesktopEntryAppLocator.h"
#include "platform/linux/DesktopEntryIcons.h"
#include "platform/linux/XdgAutostart.h"
#include "support/Mutations.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;

TEST(DesktopEntryAppLocator, FindsADesktopEntryNamedAfterTheBundleIdentifier) {
    const QString folder = test::home() + "/.local/share/applications";
    QDir().mkpath(folder);
    QFile entry(folder + "/com.openai.codex.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Codex\nExec=codex\n");
    // Closing flushes the buffered text to disk before the locator looks; fileName() still works
    // on a closed QFile.
    entry.close();

    DesktopEntryAppLocator locator;
    EXPECT_EQ(locator.applicationURL("com.openai.codex"), QUrl::fromLocalFile(entry.fileName()));
    EXPECT_EQ(locator.applicationURL("com.openai.chat"), std::nullopt);
    // Joined to the folder as it stands, this identifier would lead back to the entry that exists.
    // The empty result therefore shows that the identifier itself is refused, not that a file is
    // missing.
    EXPECT_EQ(locator.applicationURL("../applications/com.openai.codex"), std::nullopt);
    EXPECT_EQ(locator.applicationURL(""), std::nullopt);
}

TEST(DesktopEntryAppLocator, TheApplicationNameIsTheEntrysOwnName) {
    const QString folder = test::home() + "/names";
    QDir().mkpath(folder);
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this lambda must
    // return a URL. The QFile closes as it leaves scope, so the text is on disk before the name is
    // read.
    const auto write = [&](const char* file, const char* text) {
        QFile entry(folder + "/" + file);
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(text);
        return QUrl::fromLocalFile(entry.fileName());
    };
    struct Case {
        QUrl entry;
        QString name;
    };
    const Case cases[] = {
        // The Name of the entry's own group, not of an action's group before or after it.
        {write("com.anthropic.claudefordesktop.desktop",
               "# Claude\n[Desktop Action new]\nName=New Window\n[Desktop Entry]\n"
               "Type=Application\nName[de]=Claude DE\nName = Claude\\sDesktop\nExec=claude\n"
               "[Desktop Action quit]\nName=Quit\n"),
         "Claude Desktop"},
        {write("org.example.nameless.desktop", "[Desktop Entry]\nType=Application\nName=\n"),
         "org.example.nameless"},
        {QUrl::fromLocalFile(folder + "/org.example.missing.desktop"), "org.example.missing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applicationName(c.entry), c.name) << c.entry.toString().toStdString();
}

// Mutated desktop entries, read by every reader of them: each gives a one-line name (the
// file's own name when the entry has none), an icon or none, and a status.
TEST(DesktopEntryAppLocator, RandomisedEntriesReadSafely) {
    const QList<QByteArray> seeds = {
        "[Desktop Entry]\nType=Application\nName=Player\nName[de]=Spieler\nIcon=player\n"
        "Exec=player %U\nHidden=false\n[Desktop Action new]\nName=New\n",
        "# comment\n[Desktop Action quit]\nName=Quit\n[Desktop Entry]\nName = A\\sB\\n\\t\\\\\n"
        "Icon=/nonexistent/icon.png\nHidden = true\n",
        "[Desktop Entry]\r\nName=\r\nIcon=\r\n",
    };
    // Fragments of the syntax the readers look for, along with bytes that are not valid UTF-8 and
    // a very long run. The NUL is built with an explicit length, since a literal would end at it
    // and give an empty token.
    const QList<QByteArray> tokens = {"[Desktop Entry]",
                                      "\n[",
                                      "Name=",
                                      "Icon=",
                                      "Hidden=true",
                                      "\\",
                                      "\\s",
                                      "=",
                                      "\r",
                                      "\n",
                                      QByteArray(1, '\0'),
                                      "\xff\xfe",
                                      "\xc3",
                                      QByteArray(5000, 'n')};
    const QString path = test::home() + "/app.desktop";
    XdgAutostart autostart(test::home(), "/usr/bin/velmora");
    test::Mutations inputs(seeds, tokens, 1000);
    while (inputs.more()) {
        const QByteArray data = inputs.next();
        // Base64 keeps NULs and broken UTF-8 printable, so a failing input can be rebuilt from the
        // message.
        const std::string shown = inputs.where() + ": " + data.toBase64().toStdString();
        // Both files get the same bytes, and each is closed at the end of its turn, before any
        // reader opens it.
        for (const QString& file : {path, autostart.entryPath()}) {
            QFile entry(file);
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
            entry.write(data);
        }
        const QString name = applicationName(QUrl::fromLocalFile(path));
        ASSERT_FALSE(name.isEmpty()) << shown;
        ASSERT_FALSE(name.contains(u'\n')) << shown;
        // "app" is the fallback taken from app.desktop, so another name was read out of the
        // entry's own text. Those inputs alone are passed to keep().
        if (name != "app") inputs.keep(data);
        (void)DesktopEntryIcons::shared().icon(path);
        (void)autostart.status();
    }
}
