/*
 * Checks the sound picker against a settings store and a fake that records what is played. A
 * picker holds no setting of its own: it reads the name through one callback and writes it through
 * another, so a change may start in the picker or in the store. Each test calls settle() after a
 * change, before looking at what the picker shows or what was played.
 */
#include "settings/PaneFixtures.h"
#include "settings/panes/SoundPicker.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class SoundPickerTest : public testing::Test {
protected:
    // The picker is handed to holder as its parent, which deletes it. Members are destroyed in
    // reverse order, so holder goes before store, and the settings pointer captured by both
    // callbacks outlives the picker.
    SoundPicker* meetingPicker() {
        AppSettings* s = &store.settings;
        return new SoundPicker(
            QStringLiteral("Sound when it starts"), [s] { return s->meetingSound(); },
            [s](QString name) { s->setMeetingSound(std::move(name)); }, &holder);
    }

    FakeSounds fake;
    SettingsStore store;
    QWidget holder;
};

} // namespace

TEST_F(SoundPickerTest, OffersNoneThenEveryPlayableNameAndShowsTheStoredOne) {
    SoundPicker* picker = meetingPicker();
    settle();
    // None and the divider take rows 0 and 1, so sound i sits at row i + 2 and the total is two
    // more than the available names.
    ASSERT_EQ(picker->count(), 2 + AgentDoneSound::available().size());
    EXPECT_EQ(picker->itemText(0), "None");
    EXPECT_EQ(picker->itemData(0).toString(), "");
    EXPECT_FALSE(picker->itemData(1).isValid()) << "a divider";
    for (int i = 0; i < AgentDoneSound::available().size(); ++i)
        EXPECT_EQ(picker->itemText(i + 2), AgentDoneSound::available()[i]);
    EXPECT_EQ(picker->chosenName(), "Glass");
    EXPECT_EQ(picker->title(), "Sound when it starts");
    EXPECT_TRUE(fake.sounds.plays().isEmpty()) << "showing a picker plays nothing";

    // A name the player does not offer (a tone whose file is gone) is offered first,
    // chosen, named with the sound it plays, and stays stored.
    store.settings.setMeetingSound(QStringLiteral("Portal"));
    settle();
    EXPECT_EQ(picker->chosenName(), "Portal");
    EXPECT_EQ(picker->currentIndex(), 2);
    EXPECT_EQ(picker->itemText(2), "Portal (plays Glass)");
    EXPECT_EQ(store.domain.string("meetingSound"), "Portal");
}

TEST_F(SoundPickerTest, AChangePlaysTheNewSoundOnceAndNoneOrTheSameNamePlaysNothing) {
    SoundPicker* picker = meetingPicker();
    settle();

    picker->choose(QStringLiteral("Ping"));
    settle();
    EXPECT_EQ(store.domain.string("meetingSound"), "Ping");
    // The recorded list is never cleared within a test, so the same single entry in the next two
    // checks means that nothing more was played.
    EXPECT_EQ(fake.sounds.plays(), QStringList{"play Ping"});

    picker->choose(QStringLiteral("Ping"));
    settle();
    EXPECT_EQ(fake.sounds.plays(), QStringList{"play Ping"}) << "re-choosing changes nothing";

    picker->choose(QString());
    settle();
    EXPECT_EQ(store.domain.string("meetingSound"), "");
    EXPECT_EQ(fake.sounds.plays(), QStringList{"play Ping"}) << "None is silent";

    // A change from elsewhere while the picker is shown is heard as well.
    store.settings.setMeetingSound(QStringLiteral("Frog"));
    settle();
    EXPECT_EQ(picker->chosenName(), "Frog");
    EXPECT_EQ(fake.sounds.plays(), (QStringList{"play Ping", "play Frog"}));
}

TEST_F(SoundPickerTest, TwoPickersChangeAndPlayIndependently) {
    AppSettings* s = &store.settings;
    // Both pickers share one store and one play recorder and differ only in their callbacks. The
    // single "play Basso" at the end therefore also shows that the write for one did not make the
    // other sound.
    SoundPicker claude(
        "Claude Code", [s] { return s->claudeDoneSound(); },
        [s](QString name) { s->setClaudeDoneSound(std::move(name)); });
    SoundPicker codex(
        "Codex", [s] { return s->codexDoneSound(); },
        [s](QString name) { s->setCodexDoneSound(std::move(name)); });
    settle();
    EXPECT_EQ(claude.chosenName(), "Droplet") << "offered although it plays Glass here";
    EXPECT_EQ(codex.chosenName(), "Pop");

    codex.choose("Basso");
    settle();
    EXPECT_EQ(store.domain.string("codexDoneSound"), "Basso");
    EXPECT_EQ(store.settings.claudeDoneSound(), "Droplet");
    EXPECT_EQ(claude.chosenName(), "Droplet");
    EXPECT_EQ(fake.sounds.plays(), QStringList{"play Basso"});
}
