// What the AirDrop zone says about sends to a nearby device through KDE Connect's daemon
// (a fake one on a private session bus), with the real device picker: drops that share
// the one picker, a picker put away while files are on their way, and a daemon that
// answers late or never.
#include "NotchViewModelFixture.h"

#include "platform/linux/DevicePicker.h"
#include "platform/linux/KdeConnectDevices.h"
#include "platform/linux/LinuxAppWindows.h"
#include "platform/linux/LinuxSharingServices.h"
#include "support/FakeKdeConnect.h"
#include "support/PrivateBus.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace velmora;
using namespace velmora::test;
using Status = NotchViewModel::AirDropStatus;

namespace {

SHKDevicePicker* shownPicker() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* picker = qobject_cast<SHKDevicePicker*>(widget); picker && picker->isVisible())
            return picker;
    return nullptr;
}

QPushButton* button(QWidget& picker, const QString& title) {
    for (QPushButton* each : picker.findChildren<QPushButton*>())
        if (each->text() == title) return each;
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

QString statusText(QWidget& picker) {
    const auto* label = picker.findChild<QLabel*>();
    return label ? label->text() : QString();
}

class NotchNearbySendTest : public NotchViewModelTest {
protected:
    PrivateSessionBus bus;
    QString daemonConnection; // the fake daemon's own connection to the bus
    std::unique_ptr<FakeKdeConnect> daemon;
    std::unique_ptr<ShelfStore> nearbyShelf;
    std::unique_ptr<NotchServices> nearbyServices;
    std::unique_ptr<NotchViewModel> m;

    void SetUp() override {
        if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon";
        const QDBusConnection daemonBus = bus.connect();
        daemonConnection = daemonBus.name();
        daemon = std::make_unique<FakeKdeConnect>(daemonBus);
        daemon->addDevice("phone_1", "Pixel", true);
        ASSERT_TRUE(daemon->start());
        auto devices = std::make_shared<KdeConnectDevices>(bus.connect());
        nearbyShelf = std::make_unique<ShelfStore>(
            preferences, shelfStorage.path(),
            ShelfPlatform{std::make_shared<FakeBookmarkCodec>(), std::make_shared<FakeThumbnails>(),
                          std::make_shared<FakeFileViewer>(),
                          std::make_shared<LinuxSharingServices>(devices, time.scheduler),
                          std::make_shared<LinuxAppWindows>(), &time.scheduler});
        nearbyServices = std::make_unique<NotchServices>(
            NotchServices{settings, nowPlaying, lyrics, visualizer, audioOutputs, activities, timer,
                          *nearbyShelf, calendar, meetings, agents});
        m = std::make_unique<NotchViewModel>(designDisplay(), *nearbyServices, time.scheduler,
                                             time.clock, haptics);
        ASSERT_TRUE(waitUntil([&] { return nearbyShelf->offersAirDrop(); }));
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->hide();
    }

    // Drops a new file on the AirDrop zone and waits for the send to reach the picker.
    void drop(const QString& name) {
        const QString path = shelfFiles.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ItemProvider provider;
        provider.fileURL = QUrl::fromLocalFile(path);
        const std::size_t before = nearbyShelf->airDropCount();
        m->sendToAirDrop({provider});
        ASSERT_TRUE(waitUntil([&] { return nearbyShelf->airDropCount() == before + 1; }));
        ASSERT_NE(shownPicker(), nullptr);
    }
    FakeKdeConnectShare& phone() { return daemon->share("phone_1"); }
};

// Two drops share the one picker: the first one's file goes, the second waits in the
// picker. Whatever the user does with the second is what the zone says, at whichever
// moment of the sessions' watch it is done.
TEST_F(NotchNearbySendTest, TheZoneSaysWhatBecameOfTheLastDropInThePicker) {
    for (const bool sendSecond : {false, true}) {
        // The first session looks at the windows 0.5 s, 1.0 s, 1.5 s... after its drop, the
        // second 0.2 s later: the user acts before the second ever looked, between their
        // looks, or just after the first one's.
        for (const double wait : {0.35, 0.55, 0.85}) {
            SCOPED_TRACE(testing::Message()
                         << (sendSecond ? "sent" : "cancelled") << " at +" << wait << " s");
            phone().holding = true;
            ASSERT_NO_FATAL_FAILURE(drop(QStringLiteral("first %1 %2").arg(sendSecond).arg(wait)));
            QPointer<SHKDevicePicker> picker = shownPicker();
            button(*picker, "Pixel")->click();
            time.advance(0.2);
            ASSERT_NO_FATAL_FAILURE(drop(QStringLiteral("second %1 %2").arg(sendSecond).arg(wait)));
            EXPECT_EQ(shownPicker(), picker);

            ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == 1; }));
            phone().holding = false;
            phone().answerHeld();
            ASSERT_TRUE(waitUntil([&] { return statusText(*picker) == "Send 1 file to:"; }));
            time.advance(wait);
            EXPECT_EQ(m->airDropStatus(), Status::waiting) << "the second file waits";

            if (sendSecond) {
                button(*picker, "Pixel")->click();
                ASSERT_TRUE(waitUntil([&] { return !picker || !picker->isVisible(); }));
            } else {
                button(*picker, "Cancel")->click();
            }
            time.advance(1.0);
            EXPECT_EQ(m->airDropsWaiting(), 0);
            EXPECT_EQ(m->airDropStatus(), sendSecond ? std::optional(Status::sent) : std::nullopt);
            time.advance(2.0);
            EXPECT_EQ(m->airDropStatus(), std::nullopt);
            EXPECT_EQ(phone().received.size(), sendSecond ? 2u : 1u);
            phone().received.clear();
        }
    }
}

// Files on their way cannot be called back, but the picker can always be put away: the
// send then ends without word from the daemon, the zone is free and the notch may close.
// A drop after that is offered the devices, and the daemon's answer for the first files,
// when it comes, reaches neither the zone nor the new picker.
TEST_F(NotchNearbySendTest, ThePickerCanBePutAwayWhileFilesAreOnTheirWay) {
    const struct {
        const char* name;
        std::function<void(SHKDevicePicker&)> putAway;
    } ways[] = {
        {"Escape", [](SHKDevicePicker& p) { QTest::keyClick(&p, Qt::Key_Escape); }},
        {"its Close button", [](SHKDevicePicker& p) { button(p, "Close")->click(); }},
        {"the frame's close", [](SHKDevicePicker& p) { p.close(); }},
    };
    std::size_t received = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        phone().holding = true;
        ASSERT_NO_FATAL_FAILURE(drop(QStringLiteral("a %1").arg(way.name)));
        QPointer<SHKDevicePicker> picker = shownPicker();
        button(*picker, "Pixel")->click();
        EXPECT_EQ(statusText(*picker), "Sending to Pixel…");
        EXPECT_FALSE(button(*picker, "Pixel")->isEnabled());
        EXPECT_TRUE(button(*picker, "Close")->isEnabled());
        if (const QString dir = qEnvironmentVariable("VELMORA_SNAPSHOT_DIR"); !dir.isEmpty())
            picker->grab().save(dir + "/device-picker-sending.png");
        ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == 1; }));

        way.putAway(*picker);
        EXPECT_TRUE(!picker || !picker->isVisible());
        time.advance(0.5);
        EXPECT_EQ(m->airDropStatus(), std::nullopt);
        EXPECT_EQ(m->airDropsWaiting(), 0);
        EXPECT_EQ(nearbyShelf->airDropCount(), 0u) << "nothing holds the notch open";

        ASSERT_NO_FATAL_FAILURE(drop(QStringLiteral("b %1").arg(way.name)));
        QPointer<SHKDevicePicker> next = shownPicker();
        EXPECT_EQ(statusText(*next), "Send 1 file to:");
        EXPECT_EQ(m->airDropStatus(), Status::waiting);

        phone().answerHeld(); // the first files went after all
        EXPECT_FALSE(waitUntil(
            [&] {
                return m->airDropStatus() != Status::waiting || !next || !next->isVisible() ||
                       statusText(*next) != "Send 1 file to:";
            },
            500))
            << "the answer came to the zone or the new picker";
        time.advance(0.5);
        EXPECT_EQ(m->airDropStatus(), Status::waiting) << "the later drop still waits";
        EXPECT_EQ(m->airDropsWaiting(), 1);
        ASSERT_TRUE(next && next->isVisible());
        EXPECT_EQ(statusText(*next), "Send 1 file to:");

        phone().holding = false;
        button(*next, "Pixel")->click();
        ASSERT_TRUE(waitUntil([&] { return !next || !next->isVisible(); }));
        EXPECT_EQ(m->airDropStatus(), Status::sent);
        received += 2;
        EXPECT_EQ(phone().received.size(), received);
        time.advance(2.0);
        EXPECT_EQ(m->airDropStatus(), std::nullopt);
    }
}

// A daemon that has not answered in the time it is given: the picker says the files may
// still arrive and the zone is free. An answer 30 s after the send says nothing more (no
// "Sent", no second end) and reaches no picker that is about other files; one that never
// comes leaves nothing waiting on it.
TEST_F(NotchNearbySendTest, ASendTheDaemonDoesNotAnswerInTimeFreesTheZone) {
    enum class Then { nothing, putAway, dropAgain };
    const double wait = LinuxSharingServices::answerWait;
    std::size_t held = 0;
    // Those that answer first: a held call is answered with every one held before it.
    for (const bool answersAt30 : {true, false}) {
        for (const Then then : {Then::nothing, Then::putAway, Then::dropAgain}) {
            SCOPED_TRACE(testing::Message()
                         << (answersAt30 ? "answers after 30 s" : "never answers") << ", then "
                         << int(then));
            phone().holding = true;
            ASSERT_NO_FATAL_FAILURE(
                drop(QStringLiteral("a %1 %2").arg(answersAt30).arg(int(then))));
            QPointer<SHKDevicePicker> picker = shownPicker();
            button(*picker, "Pixel")->click();
            ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == int(held) + 1; }));
            time.advance(wait - 0.5);
            EXPECT_EQ(statusText(*picker), "Sending to Pixel…");
            EXPECT_EQ(m->airDropStatus(), Status::waiting);

            time.advance(1.0);
            ASSERT_TRUE(picker && picker->isVisible()) << "it says what became of the files";
            EXPECT_EQ(statusText(*picker),
                      "KDE Connect has not answered yet.\nThe file may still reach Pixel.");
            EXPECT_FALSE(button(*picker, "Pixel")->isEnabled());
            EXPECT_TRUE(button(*picker, "Close")->isEnabled());
            EXPECT_EQ(m->airDropStatus(), std::nullopt);
            EXPECT_EQ(m->airDropsWaiting(), 0);
            EXPECT_EQ(nearbyShelf->airDropCount(), 0u);
            processPostedEvents(); // the picker's new size
            if (const QString dir = qEnvironmentVariable("VELMORA_SNAPSHOT_DIR"); !dir.isEmpty())
                picker->grab().save(dir + "/device-picker-unanswered.png");

            switch (then) {
            case Then::nothing:
                break;
            case Then::putAway:
                QTest::keyClick(picker, Qt::Key_Escape);
                EXPECT_FALSE(picker->isVisible());
                break;
            case Then::dropAgain:
                ASSERT_NO_FATAL_FAILURE(drop(QStringLiteral("b %1").arg(answersAt30)));
                EXPECT_EQ(shownPicker(), picker);
                EXPECT_EQ(statusText(*picker), "Send 1 file to:");
                EXPECT_TRUE(button(*picker, "Pixel")->isEnabled());
                break;
            }
            const int waiting = then == Then::dropAgain ? 1 : 0;
            const auto status =
                then == Then::dropAgain ? std::optional(Status::waiting) : std::nullopt;
            EXPECT_EQ(m->airDropsWaiting(), waiting);

            time.advance(30.0 - wait - 0.5);
            ++held;
            if (answersAt30) {
                EXPECT_EQ(phone().answerHeld(), int(held));
                held = 0;
                if (then == Then::nothing) {
                    // What the picker said is over once the answer is in.
                    EXPECT_TRUE(waitUntil([&] { return !picker || !picker->isVisible(); }));
                } else {
                    // Nothing else comes of the answer.
                    EXPECT_FALSE(waitUntil(
                        [&] {
                            const bool shown = picker && picker->isVisible();
                            return m->airDropStatus() != status ||
                                   m->airDropsWaiting() != waiting ||
                                   shown != (then == Then::dropAgain);
                        },
                        500));
                }
            }
            time.advance(0.5);
            EXPECT_EQ(m->airDropStatus(), status) << "no word after the time it was given";
            EXPECT_EQ(m->airDropsWaiting(), waiting);
            if (then == Then::dropAgain) {
                ASSERT_TRUE(picker && picker->isVisible()) << "the later drop still waits";
                EXPECT_EQ(statusText(*picker), "Send 1 file to:");
            } else if (answersAt30) {
                EXPECT_TRUE(!picker || !picker->isVisible()) << "the answer ends what it said";
            } else if (then == Then::nothing) {
                ASSERT_TRUE(picker && picker->isVisible());
                EXPECT_TRUE(statusText(*picker).startsWith("KDE Connect has not answered yet."));
            }
            if (SHKDevicePicker* shown = shownPicker()) QTest::keyClick(shown, Qt::Key_Escape);
            time.advance(1.0);
            EXPECT_EQ(m->airDropStatus(), std::nullopt);
            EXPECT_EQ(m->airDropsWaiting(), 0);
        }
    }
}

// Quitting the app while files are on their way is not held up by the picker: a daemon
// that never answers must not keep the app from quitting.
TEST_F(NotchNearbySendTest, QuittingWhileFilesAreOnTheirWayIsNotHeldUp) {
    phone().holding = true;
    ASSERT_NO_FATAL_FAILURE(drop("a"));
    QPointer<SHKDevicePicker> picker = shownPicker();
    button(*picker, "Pixel")->click();
    ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == 1; }));

    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    // A quit turned down leaves the loop running; only then does this end it.
    bool heldUp = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        heldUp = true;
        QCoreApplication::exit(1);
    });
    guard.start(30000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(heldUp);
    EXPECT_TRUE(!picker || !picker->isVisible());
    phone().answerHeld();
}

// A daemon that leaves the bus without answering ends the wait at once, before the time it
// is given is up, and the zone no longer says a send is under way.
TEST_F(NotchNearbySendTest, ADaemonThatLeavesWithoutAnsweringEndsTheWait) {
    phone().holding = true;
    ASSERT_NO_FATAL_FAILURE(drop("a"));
    QPointer<SHKDevicePicker> picker = shownPicker();
    button(*picker, "Pixel")->click();
    ASSERT_TRUE(waitUntil([&] { return phone().heldCalls() == 1; }));
    time.advance(LinuxSharingServices::answerWait / 2);
    processPostedEvents();
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_EQ(statusText(*picker), "Sending to Pixel…");
    EXPECT_EQ(m->airDropStatus(), Status::waiting);

    // The daemon ends: it lets go of its name, then of its connection.
    daemon.reset();
    QDBusConnection::disconnectFromBus(daemonConnection);
    ASSERT_TRUE(waitUntil([&] { return !picker || !picker->isVisible(); }));
    EXPECT_EQ(m->airDropStatus(), std::nullopt);
    EXPECT_EQ(m->airDropsWaiting(), 0);
}

} // namespace
