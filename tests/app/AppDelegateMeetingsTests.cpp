/*
 * Checks what the delegate does with the meeting alerts: a card becomes an activity and a start
 * plays the chosen sound. The callbacks are called directly, so no calendar is needed, and a fake
 * sound system records the plays.
 */
#include "platform/AgentDoneSound.h"
#include "app/AppDelegate.h"
#include "calendar/MeetingAlerts.h"
#include "fakes/FakeSystemSounds.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

class AppDelegateMeetingsTest : public testing::Test {
protected:
    void SetUp() override {
        sounds.names = {"Glass", "Ping"};
        // Set before the delegate exists and taken back after it is gone. The pointer is not
        // owned, so leaving it set would let later tests reach a destroyed fake.
        AgentDoneSound::useSystemSounds(&sounds);
        delegate = std::make_unique<AppDelegate>(std::make_unique<PreferenceDomain>());
    }
    void TearDown() override {
        delegate.reset();
        AgentDoneSound::useSystemSounds(nullptr);
    }

    test::FakeSystemSounds sounds;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(AppDelegateMeetingsTest, TheCalendarWaitsForTheUsersConsent) {
    EXPECT_EQ(delegate->calendar().access(), CalendarController::Access::notAsked);
    EXPECT_TRUE(delegate->calendar().span().isEmpty());
}

TEST_F(AppDelegateMeetingsTest, AMeetingShowsItsCardAndItsStartPlaysTheMeetingSound) {
    delegate->applicationDidFinishLaunching();
    MeetingAlerts& meetings = delegate->meetings();
    ASSERT_TRUE(meetings.onCard);
    ASSERT_TRUE(meetings.onStart);
    const Meeting meeting{"m",
                          "Sync",
                          QDateTime::currentDateTimeUtc(),
                          QDateTime::currentDateTimeUtc().addSecs(1800),
                          Qt::blue,
                          QUrl("https://zoom.us/j/1")};
    meetings.onCard(meeting);
    ASSERT_TRUE(delegate->activities().current.peek());
    EXPECT_EQ(*delegate->activities().current.peek(), TransientActivity::meeting(meeting));
    EXPECT_TRUE(sounds.plays().isEmpty()) << "the card makes no sound";

    delegate->settings().setMeetingSound("Ping");
    meetings.onStart(meeting);
    delegate->settings().setMeetingSound("");
    meetings.onStart(meeting);
    // Two starts but a single play: the sound is looked up at each start, so the second one
    // follows the changed setting.
    EXPECT_EQ(sounds.plays(), QStringList{"play Ping"});
}
