#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "settings/BugReportRow.h"
#include "settings/SettingsForm.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using Outcome = BugReportRow::Outcome;

namespace {

// Actions that hold each step until the test lets it finish.
struct Script {
    QStringList notes;
    std::function<void(QString)> pendingMake;
    std::function<void(bool)> pendingSend;
    QStringList sentReports;
    QStringList savedReports;
    std::expected<std::optional<QString>, QString> saveResult;
    std::function<void(bool)> pendingShown;
    QList<std::optional<QString>> mails;
    bool mailOpens = true; // whether something opens the mail

    BugReportRow::Actions actions() {
        BugReportRow::Actions a;
        a.make = [this](const QString& note, std::function<void(QString)> done) {
            notes << note;
            pendingMake = std::move(done);
        };
        a.send = [this](const QString& report, std::function<void(bool)> done) {
            sentReports << report;
            pendingSend = std::move(done);
        };
        a.save = [this](const QString& report, std::function<void(bool)> shown) {
            savedReports << report;
            pendingShown = std::move(shown);
            return saveResult;
        };
        a.mail = [this](const std::optional<QString>& saved) {
            mails << saved;
            return mailOpens;
        };
        return a;
    }
    void built(const QString& report) { std::exchange(pendingMake, nullptr)(report); }
    void answered(bool sent) { std::exchange(pendingSend, nullptr)(sent); }
};

void expectIdleLook(BugReportRow& row) {
    EXPECT_FALSE(row.isWorking());
    EXPECT_EQ(row.sendButton()->text(), "Send to Us");
    EXPECT_TRUE(row.sendButton()->isEnabled());
    EXPECT_TRUE(row.saveButton()->isEnabled());
}

} // namespace

TEST(BugReportRow, SendingShowsWorkThenTheOutcomeAndOffersMailAfterAFailure) {
    Script script;
    BugReportRow row(script.actions());
    expectIdleLook(row);
    EXPECT_FALSE(row.mailButton()->isVisibleTo(&row));
    EXPECT_FALSE(row.status()->isVisibleTo(&row));

    // An empty note still builds and sends a report.
    row.sendButton()->click();
    EXPECT_TRUE(row.isWorking());
    EXPECT_EQ(row.sendButton()->text(), "Sending…");
    EXPECT_FALSE(row.sendButton()->isEnabled());
    EXPECT_FALSE(row.saveButton()->isEnabled());
    EXPECT_EQ(script.notes, QStringList{QString()});
    script.built("report one");
    EXPECT_TRUE(row.isWorking()); // still sending
    EXPECT_EQ(script.sentReports, QStringList{"report one"});
    script.answered(false);
    expectIdleLook(row);
    EXPECT_EQ(row.outcome(), Outcome::failed);
    EXPECT_EQ(row.status()->text(), "Couldn't send it");
    EXPECT_EQ(row.status()->symbol(), "exclamationmark.triangle.fill");
    EXPECT_TRUE(row.mailButton()->isVisibleTo(&row));

    row.mailButton()->click();
    ASSERT_EQ(script.mails.size(), 1);
    EXPECT_EQ(script.mails[0], std::nullopt); // nothing saved in this row's life
    EXPECT_EQ(row.outcome(), Outcome::failed);
    EXPECT_EQ(row.status()->text(), "Couldn't send it");

    // Nothing opens the mail: the row says so where the button was pressed, and the
    // button stays for another try.
    script.mailOpens = false;
    row.mailButton()->click();
    EXPECT_EQ(row.status()->text(), "Nothing can open a mail message");
    EXPECT_EQ(row.status()->symbol(), "exclamationmark.triangle.fill");
    EXPECT_TRUE(row.status()->isVisibleTo(&row));
    EXPECT_TRUE(row.mailButton()->isVisibleTo(&row));
    EXPECT_EQ(row.outcome(), Outcome::failed);
    script.mailOpens = true;
    row.mailButton()->click();
    EXPECT_EQ(row.status()->text(), "Couldn't send it");
    script.mailOpens = false;
    row.mailButton()->click();

    // The note stays; the next press clears the outcome and sends it again.
    row.noteField()->setPlainText("It froze");
    row.sendButton()->click();
    EXPECT_EQ(row.outcome(), std::nullopt);
    EXPECT_FALSE(row.status()->isVisibleTo(&row)) << "the mail's failure goes too";
    EXPECT_FALSE(row.mailButton()->isVisibleTo(&row));
    script.built("report two");
    script.answered(true);
    EXPECT_EQ(row.outcome(), Outcome::sent);
    EXPECT_EQ(row.status()->text(), "Sent — thank you");
    EXPECT_EQ(row.note(), "It froze");
    EXPECT_EQ(script.notes.last(), "It froze");
    EXPECT_FALSE(row.mailButton()->isVisibleTo(&row));
}

TEST(BugReportRow, SavingRemembersTheFileUntilASaveIsCancelled) {
    Script script;
    BugReportRow row(script.actions());

    script.saveResult = "/home/me/Desktop/r.txt";
    row.saveButton()->click();
    EXPECT_EQ(row.sendButton()->text(), "Sending…");
    EXPECT_FALSE(row.saveButton()->isEnabled());
    script.built("saved report");
    EXPECT_EQ(script.savedReports, QStringList{"saved report"});
    expectIdleLook(row);
    EXPECT_EQ(row.outcome(), Outcome::saved);
    EXPECT_EQ(row.saved(), "/home/me/Desktop/r.txt");
    // The file manager is named only once it has shown the file.
    EXPECT_EQ(row.status()->text(), "Saved");
    script.pendingShown(true);
    EXPECT_EQ(row.status()->text(), "Saved and shown in the file manager");

    // Saved again where no file manager opens: it says only that it saved; the late
    // answer about the save before changes nothing.
    const auto earlier = script.pendingShown;
    row.saveButton()->click();
    script.built("saved report");
    EXPECT_EQ(row.status()->text(), "Saved");
    earlier(true);
    script.pendingShown(false);
    EXPECT_EQ(row.status()->text(), "Saved");

    // A failed send now mails about the saved copy.
    row.sendButton()->click();
    script.built("r");
    script.answered(false);
    row.mailButton()->click();
    EXPECT_EQ(script.mails.last(), "/home/me/Desktop/r.txt");

    // A cancelled save clears it: no outcome, and mail names no file.
    script.saveResult = std::optional<QString>();
    row.saveButton()->click();
    script.built("r");
    EXPECT_EQ(row.outcome(), std::nullopt);
    EXPECT_EQ(row.saved(), std::nullopt);
    row.sendButton()->click();
    script.built("r");
    script.answered(false);
    row.mailButton()->click();
    EXPECT_EQ(script.mails.last(), std::nullopt);
}

TEST(BugReportRow, ASendOutlivesItsRow) {
    Script script;
    auto* row = new BugReportRow(script.actions());
    row->sendButton()->click();
    script.built("r");
    delete row;            // the window closed
    script.answered(true); // finishes without a row to show it
    EXPECT_EQ(script.sentReports.size(), 1);

    // The window closes while the report is still gathered: it is sent all the same.
    auto* another = new BugReportRow(script.actions());
    another->sendButton()->click();
    delete another;
    script.built("r2");
    EXPECT_EQ(script.sentReports, (QStringList{"r", "r2"}));
    script.answered(false); // nothing left to show it

    // A save is the user's dialog: a closed window asks nothing.
    auto* saving = new BugReportRow(script.actions());
    saving->saveButton()->click();
    delete saving;
    script.built("r3");
    EXPECT_TRUE(script.savedReports.isEmpty());
}

// A save that could not be written (a full disk) says so, with why; it is no cancel.
TEST(BugReportRow, AFailedSaveSaysSo) {
    Script script;
    BugReportRow row(script.actions());
    script.saveResult = std::unexpected(QStringLiteral("No space left on device"));
    row.saveButton()->click();
    script.built("r");
    expectIdleLook(row);
    EXPECT_EQ(row.outcome(), Outcome::saveFailed);
    EXPECT_EQ(row.saved(), std::nullopt);
    EXPECT_TRUE(row.status()->isVisibleTo(&row));
    EXPECT_EQ(row.status()->text(), "Couldn't save it (No space left on device)");
    EXPECT_FALSE(row.mailButton()->isVisibleTo(&row));
}

// A build without a feedback address cannot send: no Send to press, and mail is there from
// the start, naming the copy once one is saved.
TEST(BugReportRow, WithoutSendingItOffersSaveAndMail) {
    Script script;
    BugReportRow::Actions actions = script.actions();
    actions.send = nullptr;
    BugReportRow row(std::move(actions));
    EXPECT_FALSE(row.canSend());
    EXPECT_FALSE(row.sendButton()->isVisibleTo(&row));
    EXPECT_TRUE(row.saveButton()->isDefault());
    EXPECT_TRUE(row.mailButton()->isVisibleTo(&row));
    row.mailButton()->click();
    EXPECT_EQ(script.mails.last(), std::nullopt);

    script.saveResult = "/home/me/r.txt";
    row.saveButton()->click();
    EXPECT_FALSE(row.saveButton()->isEnabled());
    script.built("report");
    EXPECT_EQ(row.outcome(), Outcome::saved);
    EXPECT_TRUE(row.mailButton()->isVisibleTo(&row));
    row.mailButton()->click();
    EXPECT_EQ(script.mails.last(), "/home/me/r.txt");

    // The real actions of this build, which has no update feed, cannot send either.
    PreferenceDomain preferences;
    const AppSettings settings(preferences);
    EXPECT_FALSE(bool(BugReportRow::Actions::real(settings).send));
}
