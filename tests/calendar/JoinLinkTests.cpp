/*
 * Runs a table of texts through CalendarController::joinLink and compares the link that comes out,
 * and the service read from it, with what the row expects. A row is a LinkCase, which
 * JoinLinkTable hands to a single parameterised test body, so a new case needs a row and no new
 * code. Rows that expect no link stop after that check; the others go on to pass the found link to
 * meetingService. A separate test pins the display names of the services and the answer for a URL
 * without a host.
 */
#include "CalendarFixtures.h"
#include "calendar/CalendarController.h"
#include "calendar/MeetingService.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct LinkCase {
    const char* name;
    // In the order joinLink searches them: URL field, location, notes. A row may give fewer than
    // three, and nullopt stands for a field without text, as opposed to an empty one.
    QList<std::optional<QString>> texts;
    std::optional<QString> expected; // the join link, or none
    // Rows that expect no link leave this out, since the test returns before it looks at the
    // service.
    std::optional<MeetingService> service = std::nullopt;
};

class JoinLinkTable : public testing::TestWithParam<LinkCase> {};

// The query has to come through whole: the zoom row uses this one string as both input and
// expected link.
const QString zoom = "https://zoom.us/j/123456?pwd=abc";

} // namespace

TEST_P(JoinLinkTable, FindsOnlyLinksOfKnownServices) {
    const LinkCase& c = GetParam();
    const auto link = CalendarController::joinLink(c.texts);
    if (!c.expected) {
        // The message is evaluated only when the check fails, and then there is a link to
        // dereference.
        EXPECT_FALSE(link) << link->toString().toStdString();
        return;
    }
    // ASSERT leaves the test if no link came back, because the checks below dereference it.
    ASSERT_TRUE(link);
    EXPECT_EQ(link->toString(), *c.expected);
    EXPECT_EQ(meetingService(*link), c.service);
}

INSTANTIATE_TEST_SUITE_P(
    Links, JoinLinkTable,
    testing::Values(
        LinkCase{"zoom", {zoom}, zoom, MeetingService::zoom},
        LinkCase{"meet",
                 {"https://meet.google.com/abc-defg-hij"},
                 "https://meet.google.com/abc-defg-hij",
                 MeetingService::meet},
        LinkCase{"teamsBusiness",
                 {"https://teams.microsoft.com/l/meetup-join/19%3ameeting"},
                 "https://teams.microsoft.com/l/meetup-join/19%3Ameeting",
                 MeetingService::teams},
        LinkCase{"teamsConsumer",
                 {"https://teams.live.com/meet/9312"},
                 "https://teams.live.com/meet/9312",
                 MeetingService::teams},
        LinkCase{"webex",
                 {"https://acme.webex.com/meet/ann"},
                 "https://acme.webex.com/meet/ann",
                 MeetingService::webex},
        LinkCase{"faceTime",
                 {"https://facetime.apple.com/join#v=1&p=x"},
                 "https://facetime.apple.com/join#v=1&p=x",
                 MeetingService::faceTime},
        LinkCase{"plainHttp", {"http://zoom.us/j/1"}, "http://zoom.us/j/1", MeetingService::zoom},
        LinkCase{"capitalHost",
                 {"HTTPS://ACME.ZOOM.US/j/1"},
                 "https://acme.zoom.us/j/1",
                 MeetingService::zoom},
        LinkCase{"deepSubdomain",
                 {"https://a.b.zoom.us/j/1"},
                 "https://a.b.zoom.us/j/1",
                 MeetingService::zoom},
        LinkCase{"bareHostInLocation",
                 {std::nullopt, "meet.google.com/abc-defg-hij"},
                 "https://meet.google.com/abc-defg-hij",
                 MeetingService::meet},
        LinkCase{"sentencePunctuation",
                 {"Join here: https://zoom.us/j/1."},
                 "https://zoom.us/j/1",
                 MeetingService::zoom},
        LinkCase{"inBrackets",
                 {"Teams (https://teams.live.com/meet/1)"},
                 "https://teams.live.com/meet/1",
                 MeetingService::teams},
        LinkCase{"otherSiteFirstInNotes",
                 {std::nullopt, std::nullopt,
                  "Agenda https://docs.example.com/a\n<https://teams.microsoft.com/l/x>"},
                 "https://teams.microsoft.com/l/x",
                 MeetingService::teams},
        LinkCase{"urlFieldBeatsNotes",
                 {"https://meet.google.com/aaa-bbbb-ccc", "", "https://zoom.us/j/9"},
                 "https://meet.google.com/aaa-bbbb-ccc",
                 MeetingService::meet},
        LinkCase{"locationBeatsNotes",
                 {std::nullopt, "https://zoom.us/j/2", "https://zoom.us/j/3"},
                 "https://zoom.us/j/2",
                 MeetingService::zoom},
        // Look-alikes: the service host must be the host or its real parent domain.
        LinkCase{"serviceAsSubdomainOfOther", {"https://zoom.us.example.com/j/1"}, std::nullopt},
        LinkCase{"suffixWithoutDot", {"https://evilzoom.us/j/1"}, std::nullopt},
        LinkCase{"serviceAsUserInfo", {"https://zoom.us@evil.example/j/1"}, std::nullopt},
        LinkCase{"serviceInPath", {"https://evil.example/zoom.us/j/1"}, std::nullopt},
        LinkCase{"bareLookAlike", {"zoom.us.example.com/j/1"}, std::nullopt},
        LinkCase{"backslashTrick", {"https://evil.example\\@zoom.us/j/1"}, std::nullopt},
        // Only web links are opened.
        LinkCase{"appScheme", {"zoommtg://zoom.us/join?confno=1"}, std::nullopt},
        LinkCase{"scriptScheme", {"javascript://zoom.us/%0aalert(1)"}, std::nullopt},
        LinkCase{"fileScheme", {"file://zoom.us/etc/passwd"}, std::nullopt},
        LinkCase{"mailAddress", {"mailto:host@zoom.us"}, std::nullopt},
        LinkCase{"bareMailAddress", {std::nullopt, "host@zoom.us"}, std::nullopt},
        LinkCase{"schemeLaterWins",
                 {"ftp://zoom.us/a https://zoom.us/j/5"},
                 "https://zoom.us/j/5",
                 MeetingService::zoom},
        LinkCase{"noTexts", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        LinkCase{"emptyTexts", {"", ""}, std::nullopt}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(MeetingService, NamesEachService) {
    EXPECT_EQ(name(MeetingService::zoom), "Zoom");
    EXPECT_EQ(name(MeetingService::meet), "Meet");
    EXPECT_EQ(name(MeetingService::teams), "Teams");
    EXPECT_EQ(name(MeetingService::webex), "Webex");
    EXPECT_EQ(name(MeetingService::faceTime), "FaceTime");
    // In a mailto URL the address is part of the path, so zoom.us is not a host here and matches
    // no service.
    EXPECT_EQ(meetingService(QUrl("mailto:a@zoom.us")), std::nullopt) << "no host";
}
