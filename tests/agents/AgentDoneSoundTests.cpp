/*
 * Tests which sounds are offered and which one is played, against a fake that records lookups,
 * stops and plays. The class under test is reached through static calls, so the fixture hands it
 * the fake before each test and takes it away afterwards. The tests pin down the order of
 * fallbacks: tone file, then system sound of the same name, then Glass, then silence.
 */
#include "platform/AgentDoneSound.h"
#include "fakes/FakeSystemSounds.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The order counts: the tests compare available() with this list element by element.
const QStringList classic = {"Glass",     "Pop",  "Ping", "Tink", "Purr",  "Hero",   "Bottle",
                             "Submarine", "Blow", "Funk", "Frog", "Morse", "Sosumi", "Basso"};
const QStringList tones = {"Droplet", "Cheers", "Slide", "Antic", "Rattle", "Passage", "Portal"};

class AgentDoneSoundTest : public testing::Test {
protected:
    void SetUp() override {
        // A set has no order, so the order the tests expect cannot come from the fake.
        sounds.names = QSet<QString>(classic.begin(), classic.end());
        AgentDoneSound::useSystemSounds(&sounds);
    }
    void TearDown() override { AgentDoneSound::useSystemSounds(nullptr); }

    // Gives the fake a tone folder holding the named tones (an empty file cannot be opened).
    void addTones(const QStringList& names, const QByteArray& contents = "caff") {
        sounds.toneFolder = folder.path();
        for (const QString& name : names) {
            QFile file(folder.filePath(name + "-EncoreInfinitum.caf"));
            // A failed ASSERT returns from this helper only; the calling test goes on.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
    }

    test::FakeSystemSounds sounds;
    QTemporaryDir folder;
};

} // namespace

TEST_F(AgentDoneSoundTest, AnEmptyNamePlaysAndLooksUpNothing) {
    AgentDoneSound::play("");
    EXPECT_TRUE(sounds.log.isEmpty());
    EXPECT_TRUE(sounds.lookups.isEmpty());
}

TEST_F(AgentDoneSoundTest, WithoutToneFilesTheClassicSoundsAreAvailable) {
    EXPECT_EQ(AgentDoneSound::available(), classic) << "no tone library";
    // The list is kept once built, so the source is set again to have it rebuilt with the folder
    // in place.
    AgentDoneSound::useSystemSounds(&sounds);
    sounds.toneFolder = folder.path();
    EXPECT_EQ(AgentDoneSound::available(), classic) << "an empty tone folder";
}

TEST_F(AgentDoneSoundTest, PresentTonesComeFirstInTheirOrder) {
    addTones({"Portal", "Droplet", "Slide"});
    EXPECT_EQ(AgentDoneSound::available(), QStringList({"Droplet", "Slide", "Portal"}) + classic);

    AgentDoneSound::useSystemSounds(&sounds);
    addTones(tones);
    const QStringList all = AgentDoneSound::available();
    // 7 tones and 14 classic sounds.
    EXPECT_EQ(all.size(), 21);
    EXPECT_EQ(all.front(), "Droplet");
    EXPECT_EQ(all.back(), "Basso");
    EXPECT_EQ(all.indexOf("Glass"), all.indexOf("Portal") + 1);
}

TEST_F(AgentDoneSoundTest, AToneAddedLaterPlaysButIsNotListed) {
    sounds.toneFolder = folder.path();
    // Asking once first fixes the list; play() looks for the file when called, so it still finds
    // the new tone.
    const QStringList before = AgentDoneSound::available();
    addTones({"Cheers"});
    AgentDoneSound::play("Cheers");
    EXPECT_EQ(sounds.plays(), QStringList{"play file:Cheers-EncoreInfinitum.caf"});
    EXPECT_EQ(AgentDoneSound::available(), before);
}

TEST_F(AgentDoneSoundTest, AnUnknownNamePlaysGlassAndIsSearchedAgainNextTime) {
    AgentDoneSound::play("Nope");
    AgentDoneSound::play("Nope");
    EXPECT_EQ(sounds.plays(), QStringList({"play Glass", "play Glass"}));
    // A miss is not remembered, so each call searches for Nope again, while Glass is found once
    // and reused.
    EXPECT_EQ(sounds.lookups.value("Nope"), 2);
    EXPECT_EQ(sounds.lookups.value("Glass"), 1);
}

TEST_F(AgentDoneSoundTest, PlayingAgainRestartsTheOneSoundOfThatName) {
    AgentDoneSound::play("Pop");
    AgentDoneSound::play("Pop");
    AgentDoneSound::play("Funk");
    // Each play is preceded by a stop, even the first one of a name.
    EXPECT_EQ(sounds.log, QStringList({"stop Pop", "play Pop", "stop Pop", "play Pop", "stop Funk",
                                       "play Funk"}));
    EXPECT_EQ(sounds.lookups.value("Pop"), 1);
}

TEST_F(AgentDoneSoundTest, AToneWithoutAFileFallsBackToTheSystemSoundOfThatName) {
    sounds.toneFolder = folder.path();
    sounds.names.insert("Droplet");
    AgentDoneSound::play("Droplet");
    AgentDoneSound::play("Droplet");
    EXPECT_EQ(sounds.plays(), QStringList({"play Droplet", "play Droplet"}));
    EXPECT_EQ(sounds.lookups.value("Droplet"), 1) << "cached under the name";
}

TEST_F(AgentDoneSoundTest, AToneFileThatCannotBeOpenedTriesTheSystemThenGlass) {
    // Empty contents make files that exist but cannot be opened as sounds. Rattle has a system
    // sound to fall back on; Antic has none and ends at Glass.
    addTones({"Rattle", "Antic"}, "");
    sounds.names.insert("Rattle");
    AgentDoneSound::play("Rattle");
    AgentDoneSound::play("Antic");
    EXPECT_EQ(sounds.plays(), QStringList({"play Rattle", "play Glass"}));
}

TEST_F(AgentDoneSoundTest, WithoutGlassNothingPlays) {
    sounds.names.clear();
    AgentDoneSound::play("Nope");
    // The whole log is empty, so not even a stop was sent.
    EXPECT_TRUE(sounds.log.isEmpty());
}
