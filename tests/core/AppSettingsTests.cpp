/*
 * Checks AppSettings against the PreferenceDomain it is built on: what it reads when a key is
 * missing or holds the wrong kind of value, what it writes, and when it announces a change. A
 * typical test puts values into a fresh domain, builds settings over it and compares the getters
 * with the domain's own contents; one test goes through a file and a second pair of objects
 * instead. ChangeCounter counts the announcements where notification is tested. Further tests
 * cover the rules for delays, page order, access reminders, reset and the report text.
 */
#include "core/AppSettings.h"
#include "core/ObservationLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

// Commas in a bare brace list would split the arguments of EXPECT_EQ; inside the parentheses of
// this call they do not.
PageOrder order(std::initializer_list<NotchPage> pages) {
    return PageOrder(pages);
}

// Counts how often a change of what `read` reads is announced. It re-arms inside the
// announcement, so nothing is left posted when the test ends.
struct ChangeCounter {
    int count = 0;
    ObservationToken token;
    // One tracking covers one change, so the callback takes out a new one with its own copy of
    // read. The callback also holds this, so a counter must stay at its address while it watches.
    void watch(const std::function<void()>& read) {
        token = withObservationTracking(read, [this, read] {
            ++count;
            watch(read);
        });
    }
    // Ends the last tracking, whose callback would otherwise still point at this counter.
    ~ChangeCounter() { token.cancel(); }
};

} // namespace

TEST(AppSettingsTest, AnEmptyDomainGivesTheDefaultsAndWritesNothing) {
    PreferenceDomain domain;
    AppSettings s(domain);
    EXPECT_EQ(s.displayMode(), DisplayMode::notchDisplay);
    EXPECT_TRUE(s.openOnHover());
    EXPECT_EQ(s.hoverDelay(), 0.12);
    EXPECT_EQ(s.closeDelay(), 0.09);
    EXPECT_TRUE(s.hapticFeedback());
    EXPECT_EQ(s.fullScreenBehavior(), FullScreenBehavior::show);
    EXPECT_FALSE(s.theaterMode());
    EXPECT_EQ(s.pauseBehavior(), PauseBehavior::afterShortDelay);
    EXPECT_TRUE(s.showMenuBarIcon());
    EXPECT_FALSE(s.liveVisualizer());
    EXPECT_FALSE(s.calendarEnabled());
    EXPECT_TRUE(s.calendarPage() && s.timerPage() && s.agentsPage() && s.shelfPage());
    EXPECT_TRUE(s.remindsAboutAccess());
    EXPECT_FALSE(s.accessRemindedAt());
    EXPECT_EQ(s.pageOrder(), order({NotchPage::player, NotchPage::calendar, NotchPage::timer,
                                    NotchPage::agents, NotchPage::shelf}));
    EXPECT_TRUE(s.lyricsEnabled() && s.lyricsVisible() && s.replaceSystemHUD());
    EXPECT_EQ(s.notchDesign(), NotchDesign::island);
    EXPECT_TRUE(s.displayDesignOverrides().isEmpty());
    EXPECT_EQ(s.hudPlacement(), HUDPlacement::notch);
    EXPECT_TRUE(s.chargingActivity() && s.deviceActivity());
    EXPECT_EQ(s.timerSoundName(), "Glass");
    EXPECT_EQ(s.timerRing(), TimerAlarm::Ring::untilStopped);
    EXPECT_EQ(s.claudeDoneSound(), "Droplet");
    EXPECT_EQ(s.codexDoneSound(), "Pop");
    EXPECT_TRUE(s.meetingAlerts());
    EXPECT_FALSE(s.meetingAlertsAllEvents());
    EXPECT_EQ(s.meetingSound(), "Glass");
    EXPECT_EQ(s.timerStyle(), TimerStyle::outline);
    EXPECT_TRUE(s.timerClicks());
    // The extra parentheses keep the commas of the brace list from splitting the macro's
    // arguments.
    EXPECT_EQ(s.timerPresets(), (TimerPresets{5, 25, 60}));
    EXPECT_TRUE(s.shelfOpensOnDrag() && s.liquidGlass());
    EXPECT_EQ(s.glassClarity(), 0.75);
    EXPECT_TRUE(s.lockScreenPlayer() && s.lockScreenLyrics());
    EXPECT_EQ(s.userName(), "");
    // Neither the constructor nor the getters above may store a default, or a key that was never
    // set could no longer be told from a chosen value.
    EXPECT_TRUE(domain.keys().isEmpty());

    const QStringList lines = s.describedForReport().split('\n');
    // The same number as the size of AppSettings::Key::all() in the reset test, so adding a
    // setting to the list and the report means changing both.
    ASSERT_EQ(lines.size(), 42);
    EXPECT_EQ(lines.first(), "accessRemindedAt = (not set)");
    EXPECT_EQ(lines.last(), "timerStyle = (not set)");
    for (const QString& line : lines)
        EXPECT_TRUE(line.endsWith(" = (not set)")) << line.toStdString();
}

TEST(AppSettingsTest, ValuesWrittenByOneStoreAreReadBackByANewOne) {
    const QString path = PreferenceDomain::standardFilePath();
    const QDateTime reminded(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC);
    {
        // The block ends both objects before the path is opened again, so the second domain has
        // just the file to read from.
        PreferenceDomain domain(path);
        AppSettings s(domain);
        s.setDisplayMode(DisplayMode::allDisplays);
        s.setHoverDelay(0.3);
        s.setPauseBehavior(PauseBehavior::never);
        s.setAccessRemindedAt(reminded);
        s.setPageOrder(order({NotchPage::shelf, NotchPage::player}));
        s.setDisplayDesignOverride(NotchDesign::notch, 42);
        s.setTimerRing(TimerAlarm::Ring::thrice);
        s.setTimerPresets({1, 2, 3});
        // An empty name is a stored choice and has to come back empty, not as the default Glass.
        s.setTimerSoundName("");
        s.setUserName("Ada");
        s.setLiquidGlass(false);
    }
    PreferenceDomain domain(path);
    // The enum is stored as a plain integer, with never as -1. The type is checked too, because a
    // value of the wrong kind would read as the default.
    EXPECT_EQ(domain.object("pauseBehavior").typeId(), QMetaType::LongLong);
    EXPECT_EQ(domain.integer("pauseBehavior"), -1);
    // Only the two given pages are stored. Reading them back adds the missing ones behind, in
    // default order: shelf, player, then calendar, timer, agents.
    EXPECT_EQ(domain.array("pageOrder"), (QVariantList{"shelf", "player"}));
    AppSettings s(domain);
    EXPECT_EQ(s.displayMode(), DisplayMode::allDisplays);
    EXPECT_EQ(s.hoverDelay(), 0.3);
    EXPECT_EQ(s.pauseBehavior(), PauseBehavior::never);
    EXPECT_EQ(s.accessRemindedAt(), reminded);
    EXPECT_EQ(s.pageOrder(), order({NotchPage::shelf, NotchPage::player, NotchPage::calendar,
                                    NotchPage::timer, NotchPage::agents}));
    EXPECT_EQ(s.displayDesignOverride(42), NotchDesign::notch);
    EXPECT_EQ(s.timerRing(), TimerAlarm::Ring::thrice);
    EXPECT_EQ(s.timerPresets(), (TimerPresets{1, 2, 3}));
    EXPECT_EQ(s.timerSoundName(), "");
    EXPECT_EQ(s.userName(), "Ada");
    EXPECT_FALSE(s.liquidGlass());
}

TEST(AppSettingsTest, StoredValuesOfTheWrongKindReadAsDefaults) {
    // One stored value under one key. The check is a predicate because the getters return
    // different types.
    struct Case {
        const char* key;
        QVariant stored;
        std::function<bool(const AppSettings&)> holdsDefault;
    };
    // Values are matched strictly: case counts, and text is not read as a number or a bool. Lists
    // and maps stand or fall as a whole: 2.5 among the presets brings back 5, 25, 60, and the
    // number under display 2 also discards the valid entry for display 1. Negative and infinite
    // delays are replaced by the default, not clamped.
    const std::vector<Case> cases{
        {"notchDesign", "Notch", [](auto& s) { return s.notchDesign() == NotchDesign::island; }},
        {"notchDesign", "bogus", [](auto& s) { return s.notchDesign() == NotchDesign::island; }},
        {"displayMode", "everywhere",
         [](auto& s) { return s.displayMode() == DisplayMode::notchDisplay; }},
        {"pauseBehavior", 7,
         [](auto& s) { return s.pauseBehavior() == PauseBehavior::afterShortDelay; }},
        {"pauseBehavior", "6",
         [](auto& s) { return s.pauseBehavior() == PauseBehavior::afterShortDelay; }},
        {"hoverDelay", std::nan(""), [](auto& s) { return s.hoverDelay() == 0.12; }},
        {"closeDelay", HUGE_VAL, [](auto& s) { return s.closeDelay() == 0.09; }},
        {"hoverDelay", -0.5, [](auto& s) { return s.hoverDelay() == 0.12; }},
        {"closeDelay", -HUGE_VAL, [](auto& s) { return s.closeDelay() == 0.09; }},
        {"glassClarity", "0.5", [](auto& s) { return s.glassClarity() == 0.75; }},
        {"openOnHover", "false", [](auto& s) { return s.openOnHover(); }},
        {"openOnHover", 2, [](auto& s) { return s.openOnHover(); }},
        {"timerPresets", QVariantList{10, 20},
         [](auto& s) {
             return s.timerPresets() == TimerPresets{5, 25, 60};
         }},
        {"timerPresets", QVariantList{1, 2.5, 3},
         [](auto& s) {
             return s.timerPresets() == TimerPresets{5, 25, 60};
         }},
        {"pageOrder", QVariantList{"shelf", 3},
         [](auto& s) { return s.pageOrder().front() == NotchPage::player; }},
        {"pageOrder", "shelf", [](auto& s) { return s.pageOrder().front() == NotchPage::player; }},
        {"displayDesignOverrides", QVariantMap{{"1", "notch"}, {"2", 5}},
         [](auto& s) { return s.displayDesignOverrides().isEmpty(); }},
        {"accessRemindedAt", "yesterday", [](auto& s) { return !s.accessRemindedAt(); }},
        {"timerRing", "twice",
         [](auto& s) { return s.timerRing() == TimerAlarm::Ring::untilStopped; }},
        {"claudeDoneSound", true, [](auto& s) { return s.claudeDoneSound() == "Droplet"; }},
    };
    for (const Case& c : cases) {
        // Names the failing row. The inner parentheses build a std::string first; c.key + " = "
        // alone would add two pointers and not compile.
        SCOPED_TRACE(c.key + (" = " + c.stored.toString().toStdString()));
        PreferenceDomain domain;
        // Stored before the settings are built, as a value left by an earlier run would be.
        domain.set(c.stored, c.key);
        AppSettings settings(domain);
        EXPECT_TRUE(c.holdsDefault(settings));
    }
}

TEST(AppSettingsTest, DelaysAreCappedAtTenSecondsAndNeverNegativeOrNaN) {
    PreferenceDomain domain;
    // Finite values above the cap read as 10 however large they are, also when they were in the
    // domain already.
    domain.set(1e300, "hoverDelay");
    domain.set(10.5, "closeDelay");
    AppSettings s(domain);
    EXPECT_EQ(s.hoverDelay(), 10);
    EXPECT_EQ(s.closeDelay(), 10);

    // The delay is 10 before the first row, so the 0.12 there shows that NaN gives the default and
    // does not keep the old value. Positive infinity goes the same way, whereas the finite 1e20 is
    // capped at 10. Zero is a valid delay and stays.
    const std::pair<double, double> assigned[] = {
        {std::nan(""), 0.12}, {-1, 0.12}, {-HUGE_VAL, 0.12}, {HUGE_VAL, 0.12},
        {1e20, 10},           {0, 0},     {9.5, 9.5}};
    for (const auto& [value, kept] : assigned) {
        s.setHoverDelay(value);
        EXPECT_EQ(s.hoverDelay(), kept) << value;
        // The domain has to hold the corrected number as well, not the one that was passed in.
        EXPECT_EQ(domain.number("hoverDelay"), kept) << value;
    }
    s.setGlassClarity(12);
    EXPECT_EQ(s.glassClarity(), 12) << "only the delays are bounded";
}

TEST(AppSettingsTest, TimerSoundNameFallsBackOnTheLegacySwitch) {
    struct Case {
        QVariant timerSound, timerSoundName;
        QString expected;
    };
    // An empty QVariant stands for a key without a value. A stored false gives an empty name,
    // while the text "no" is the wrong kind and gives Glass. A stored name beats the switch in
    // both directions: false with Ping gives Ping, and true with an empty name stays empty.
    const std::vector<Case> cases{
        {false, {}, ""},     {true, {}, "Glass"},     {{}, {}, "Glass"},
        {"no", {}, "Glass"}, {false, "Ping", "Ping"}, {true, "", ""},
    };
    for (const Case& c : cases) {
        PreferenceDomain domain;
        domain.set(c.timerSound, "timerSound");
        domain.set(c.timerSoundName, "timerSoundName");
        EXPECT_EQ(AppSettings(domain).timerSoundName(), c.expected);
    }
}

TEST(AppSettingsTest, EveryAssignmentWritesButOnlyChangesNotify) {
    PreferenceDomain domain;
    AppSettings s(domain);
    ChangeCounter counter;
    counter.watch([&] { (void)s.openOnHover(); });
    // True is the default already, so observers see no change, yet the key is now stored and the
    // report shows 1 for it.
    s.setOpenOnHover(true);
    EXPECT_EQ(domain.boolean("openOnHover"), true);
    EXPECT_EQ(counter.count, 0);
    EXPECT_TRUE(s.describedForReport().contains("openOnHover = 1"));
    s.setOpenOnHover(false);
    // Read straight after the setter, without draining posted events: the announcement is made
    // within the call.
    EXPECT_EQ(counter.count, 1);
    EXPECT_TRUE(s.describedForReport().contains("openOnHover = 0"));

    s.setAccessRemindedAt(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(domain.date("accessRemindedAt"));
    s.setAccessRemindedAt(std::nullopt);
    EXPECT_FALSE(domain.object("accessRemindedAt").isValid());

    // An invalid date has no stored form: it is none, in memory and in the domain.
    s.setAccessRemindedAt(QDateTime::currentDateTimeUtc());
    // A valid date was set just before, so that the invalid one has something to clear.
    s.setAccessRemindedAt(QDateTime());
    EXPECT_EQ(s.accessRemindedAt(), std::nullopt);
    EXPECT_FALSE(domain.object("accessRemindedAt").isValid());
}

TEST(AppSettingsTest, DisplayDesignOverridesNotifyOnEveryCall) {
    PreferenceDomain domain;
    AppSettings s(domain);
    ChangeCounter counter;
    counter.watch([&] { (void)s.displayDesignOverrides(); });
    // The display number becomes a text key in the stored map, here "1".
    s.setDisplayDesignOverride(NotchDesign::island, 1);
    EXPECT_EQ(domain.dictionary("displayDesignOverrides"), (QVariantMap{{"1", "island"}}));
    EXPECT_EQ(s.displayDesignOverride(1), NotchDesign::island);
    test::processPostedEvents();
    s.setDisplayDesignOverride(std::nullopt, 1);
    test::processPostedEvents();
    // No entry is left to remove, and still this call makes the third announcement: this setter
    // announces whether or not anything changed.
    s.setDisplayDesignOverride(std::nullopt, 1);
    EXPECT_EQ(counter.count, 3);
    EXPECT_EQ(domain.dictionary("displayDesignOverrides"), QVariantMap());
    EXPECT_FALSE(s.displayDesignOverride(1));

    s.setDisplayDesignOverrides({{"7", "Notch"}});
    EXPECT_FALSE(s.displayDesignOverride(7)) << "only exact raw values count";
}

TEST(AppSettingsTest, PageOrderEditing) {
    PreferenceDomain domain;
    AppSettings s(domain);
    // The second argument is an offset within the order. In the default order player at index 0
    // cannot go to -1 and shelf at 4 cannot go to 5, while moving player by 4 lands on the last
    // place. The outputs page is not in the order, so it cannot move.
    EXPECT_FALSE(s.canMovePage(NotchPage::player, -1));
    EXPECT_FALSE(s.canMovePage(NotchPage::shelf, 1));
    EXPECT_FALSE(s.canMovePage(NotchPage::outputs, 1));
    EXPECT_TRUE(s.canMovePage(NotchPage::player, 4));
    s.movePage(NotchPage::calendar, 1);
    EXPECT_EQ(s.pageOrder(), order({NotchPage::player, NotchPage::timer, NotchPage::calendar,
                                    NotchPage::agents, NotchPage::shelf}));
    // Player at index 0 trades places with calendar at index 2, and timer keeps index 1.
    s.movePage(NotchPage::player, 2); // a swap: the page between stays
    EXPECT_EQ(s.pageOrder(), order({NotchPage::calendar, NotchPage::timer, NotchPage::player,
                                    NotchPage::agents, NotchPage::shelf}));
    s.movePage(NotchPage::shelf, 1); // not possible: nothing changes
    EXPECT_EQ(s.pageOrder().back(), NotchPage::shelf);
    // The domain holds the full order after the last move that took place; the refused one left no
    // trace.
    EXPECT_EQ(domain.array("pageOrder"),
              (QVariantList{"calendar", "timer", "player", "agents", "shelf"}));
}

TEST(AppSettingsTest, AccessReminderRule) {
    PreferenceDomain domain;
    AppSettings s(domain);
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    EXPECT_TRUE(s.shouldRemindAboutAccess(now));
    // The interval is seven days, 604800 seconds, and its end is included: one second less gives
    // no reminder yet.
    s.setAccessRemindedAt(now.addSecs(-604799));
    EXPECT_FALSE(s.shouldRemindAboutAccess(now));
    s.setAccessRemindedAt(now.addSecs(-604800));
    EXPECT_TRUE(s.shouldRemindAboutAccess(now));
    // The distance from now counts in both directions, so a date stored while the clock ran far
    // ahead does not hold reminders back until that date.
    s.setAccessRemindedAt(now.addSecs(604800)); // in the future counts the same way
    EXPECT_TRUE(s.shouldRemindAboutAccess(now));
    // The switch wins over the date, which on its own would still call for a reminder.
    s.setRemindsAboutAccess(false);
    EXPECT_FALSE(s.shouldRemindAboutAccess(now));
}

TEST(AppSettingsTest, ShowsPageFollowsEachPagesSwitch) {
    PreferenceDomain domain;
    AppSettings s(domain);
    s.setTimerPage(false);
    EXPECT_TRUE(s.showsPage(NotchPage::player));
    EXPECT_FALSE(s.showsPage(NotchPage::timer));
    EXPECT_TRUE(s.showsPage(NotchPage::shelf));
    // Neither of these two pages is in the default page order, and the answer for both is no.
    EXPECT_FALSE(s.showsPage(NotchPage::outputs));
    EXPECT_FALSE(s.showsPage(NotchPage::setup));
}

TEST(AppSettingsTest, ResetRestoresDefaultsAndKeepsTheNameAndOtherKeys) {
    PreferenceDomain domain;
    domain.set(true, "completedSetup");
    // With no timerSoundName stored, this switch alone would make the name empty. Reading Glass
    // after the reset shows that the switch was removed along with the other keys.
    domain.set(false, "timerSound");
    AppSettings s(domain);
    s.setUserName("Ada");
    s.setTheaterMode(true);
    s.setHudPlacement(HUDPlacement::leftEdge);
    s.setDisplayDesignOverride(NotchDesign::notch, 3);
    s.resetToDefaults();
    EXPECT_FALSE(s.theaterMode());
    EXPECT_EQ(s.hudPlacement(), HUDPlacement::notch);
    EXPECT_TRUE(s.displayDesignOverrides().isEmpty());
    EXPECT_EQ(s.timerSoundName(), "Glass");
    EXPECT_EQ(s.userName(), "Ada");
    EXPECT_EQ(domain.boolean("completedSetup"), true);
    EXPECT_EQ(domain.string("userName"), QString("Ada"));
    // Reset has to clear each key in this list. userName and completedSetup still have their
    // values, so neither may be in it; a key added to the list must be one that may lose its value
    // on reset.
    for (const QString& key : AppSettings::Key::all())
        EXPECT_FALSE(domain.object(key).isValid()) << key.toStdString();
    EXPECT_EQ(AppSettings::Key::all().size(), 42);
    EXPECT_EQ(AppSettings::Key::all().indexOf("timerSound") + 1,
              AppSettings::Key::all().indexOf("timerSoundName"));
}

TEST(AppSettingsTest, ReportShowsWhatTheDomainHolds) {
    PreferenceDomain domain;
    domain.set(false, "timerSound");
    domain.set(QVariantList{"shelf", "player"}, "pageOrder");
    AppSettings s(domain);
    const QString report = s.describedForReport();
    // The line breaks on both sides pin a whole line of the report; a stored false is written as
    // 0.
    EXPECT_TRUE(report.contains("\ntimerSound = 0\n"));
    // The report gives the two pages that are stored, not the five that pageOrder() would return.
    EXPECT_TRUE(report.contains("pageOrder = (shelf, player)"));
    // Unset settings are listed as (not set), but for the user's name not even such a line may
    // appear.
    EXPECT_FALSE(report.contains("userName"));
}
