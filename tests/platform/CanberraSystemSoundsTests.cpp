#include "platform/linux/CanberraSystemSounds.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QStringList designNames = {"Glass",  "Pop",       "Ping",    "Tink",   "Purr",  "Hero",
                                 "Bottle", "Submarine", "Blow",    "Funk",   "Frog",  "Morse",
                                 "Sosumi", "Basso",     "Droplet", "Cheers", "Slide", "Antic",
                                 "Rattle", "Passage",   "Portal"};

// Warnings of the sounds category, collected while the object lives.
class SoundWarnings {
public:
    SoundWarnings() { s_previous = qInstallMessageHandler(&collect); }
    ~SoundWarnings() {
        qInstallMessageHandler(s_previous);
        s_messages.clear();
    }
    QStringList messages() const { return s_messages; }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && QLatin1String(context.category) == "com.tarrow.velmora.Sounds")
            s_messages << text;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_messages;
};

struct ScopedEnvironment {
    QByteArray name;
    QByteArray old;
    bool had;
    ScopedEnvironment(const char* n, const QByteArray& value)
        : name(n)
        , old(qgetenv(n))
        , had(qEnvironmentVariableIsSet(n)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
};

} // namespace

TEST(CanberraSystemSoundsTest, EveryDesignNameHasADistinctEventOfTheInstalledTheme) {
    QSet<QString> events;
    for (const QString& name : designNames) {
        auto event = CanberraSystemSounds::eventID(name);
        ASSERT_TRUE(event) << name.toStdString();
        events.insert(*event);
        EXPECT_TRUE(CanberraSystemSounds::themeFile(*event)) << event->toStdString();
    }
    EXPECT_EQ(events.size(), designNames.size());
    EXPECT_EQ(CanberraSystemSounds::eventID("glass"), std::nullopt);
    EXPECT_EQ(CanberraSystemSounds::eventID("complete"), std::nullopt);
}

TEST(CanberraSystemSoundsTest, ANameExistsOnlyWhenTheThemeHasItsFile) {
    QTemporaryDir empty;
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", empty.path().toUtf8());
    CanberraSystemSounds sounds;
    EXPECT_EQ(sounds.named("Glass"), nullptr);
    EXPECT_EQ(sounds.named("Nope"), nullptr);

    QDir home(qEnvironmentVariable("XDG_DATA_HOME"));
    ASSERT_TRUE(home.mkpath("sounds/freedesktop/stereo"));
    QFile file(home.filePath("sounds/freedesktop/stereo/complete.oga"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_NE(sounds.named("Glass"), nullptr);
    EXPECT_EQ(sounds.named("Pop"), nullptr);
}

TEST(CanberraSystemSoundsTest, FileSoundsNeedAReadableFileAndThereIsNoToneLibrary) {
    CanberraSystemSounds sounds;
    QTemporaryDir folder;
    QFile file(folder.filePath("tone.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_NE(sounds.fromFile(file.fileName()), nullptr);
    EXPECT_EQ(sounds.fromFile(folder.filePath("missing.wav")), nullptr);
    EXPECT_EQ(sounds.alertToneFolder(), std::nullopt);
}

TEST(CanberraSystemSoundsTest, PlayingWithoutASoundSystemWarnsOnceAndGoesOn) {
    ScopedEnvironment driver("CANBERRA_DRIVER", "no-such-driver");
    SoundWarnings warnings;
    CanberraSystemSounds sounds;
    auto glass = sounds.named("Glass");
    ASSERT_NE(glass, nullptr);
    glass->stop();
    glass->play();
    glass->stop();
    glass->play();
    ASSERT_EQ(warnings.messages().size(), 1) << warnings.messages().join('\n').toStdString();
    EXPECT_TRUE(warnings.messages().front().contains("complete"));
}
