/*
 * Turns button presses into a report and shows what became of it. Send and Save both enter
 * gather(), which marks the row as working and asks for the report text; finish() then passes that
 * text to the chosen action, and setState() records the outcome and redraws buttons and status.
 * Mail skips that path: it uses the last saved file and touches only the status line. The
 * callbacks hold the row through a QPointer, because an answer may arrive after the row is
 * destroyed.
 */
#include "settings/BugReportRow.h"

#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/FreedesktopFileViewer.h"
#include "settings/BugReport.h"
#include "settings/SettingsForm.h"
#include "ui/SystemColors.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

constexpr int fewestNoteLines = 3;
constexpr int mostNoteLines = 6;

} // namespace

BugReportRow::Actions BugReportRow::Actions::real(const AppSettings& settings,
                                                  const Accessibility* mediaKeys) {
    Actions actions;
    // Settings are captured by reference and the media keys as a plain pointer, so both must
    // outlive every use of the actions. The sources are read when a report is made, not when the
    // row is built.
    actions.make = [&settings, mediaKeys](const QString& note, std::function<void(QString)> done) {
        BugReport::make(settings, note, std::move(done), BugReport::Sources::current(mediaKeys));
    };
    // A build without a feedback address can never send: it offers no Send.
    if (BugReport::feedbackAddress(BugReport::updateFeed()))
        actions.send = [](const QString& report, std::function<void(bool)> done) {
            BugReport::send(report, std::move(done));
        };
    actions.save = [](const QString& report, std::function<void(bool)> shown) {
        // Static, so the viewer outlives the row: whether a file manager opened is only known
        // later, after this call has returned.
        static FreedesktopFileViewer viewer;
        return BugReport::save(report, BugReport::saveDialog(), viewer, std::move(shown));
    };
    actions.mail = [](const std::optional<QString>& savedFile) {
        static DesktopUrlOpener opener;
        return BugReport::mail(savedFile, opener);
    };
    return actions;
}

BugReportRow::BugReportRow(const AppSettings& settings, QWidget* parent,
                           const Accessibility* mediaKeys)
    : BugReportRow(Actions::real(settings, mediaKeys), parent) {}

BugReportRow::BugReportRow(Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(8);

    m_note = new QPlainTextEdit(this);
    m_note->setPlaceholderText(QStringLiteral("What went wrong? (optional)"));
    m_note->setAccessibleName(m_note->placeholderText()); // the field has no label of its own
    // Tab moves on to the buttons instead of typing a tab character into the note.
    m_note->setTabChangesFocus(true);
    connect(m_note, &QPlainTextEdit::textChanged, this, &BugReportRow::fitNoteHeight);
    column->addWidget(m_note);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_send = new QPushButton(QStringLiteral("Send to Us"), this);
    // Exactly one of Send and Save is the default button, so a build without Send still has one.
    m_send->setDefault(canSend());
    m_send->setVisible(canSend());
    m_save = new QPushButton(QStringLiteral("Save a Copy…"), this);
    m_save->setDefault(!canSend());
    m_mail = new QPushButton(QStringLiteral("Mail It Instead…"), this);
    m_status = new SymbolLabel(this);
    m_status->setFont(calloutFont(font()));
    buttons->addWidget(m_send);
    buttons->addWidget(m_save);
    buttons->addWidget(m_mail);
    buttons->addStretch(1);
    buttons->addWidget(m_status);
    column->addLayout(buttons);

    connect(m_send, &QPushButton::clicked, this, [this] { gather(Then::send); });
    connect(m_save, &QPushButton::clicked, this, [this] { gather(Then::save); });
    connect(m_mail, &QPushButton::clicked, this, &BugReportRow::mail);
    // No text has changed yet, so the first height is set by hand.
    fitNoteHeight();
    // Needs all the buttons and the status label to exist: it decides whether Mail shows and hides
    // the empty status.
    setState(false, std::nullopt);
}

QString BugReportRow::note() const {
    return m_note->toPlainText();
}

// The field grows with its text from three lines to six, then scrolls.
void BugReportRow::fitNoteHeight() {
    // An empty note counts as one line and gets three; five lines get five; nine get six.
    const int lines =
        std::clamp(int(m_note->document()->lineCount()), fewestNoteLines, mostNoteLines);
    // The fixed height covers the whole widget, so margin and frame count at top and bottom: a
    // margin of 4 and a frame of 1 add 10 pixels to the text lines.
    const int margins = int(m_note->document()->documentMargin() * 2) + m_note->frameWidth() * 2;
    m_note->setFixedHeight(QFontMetrics(m_note->font()).lineSpacing() * lines + margins);
}

// The one place that writes the working flag and the outcome, so the buttons and the status cannot
// disagree with them. Starting work passes no outcome, which also clears the previous message.
void BugReportRow::setState(bool isWorking, std::optional<Outcome> outcome) {
    m_isWorking = isWorking;
    m_outcome = outcome;
    m_send->setText(isWorking ? QStringLiteral("Sending…") : QStringLiteral("Send to Us"));
    m_send->setEnabled(!isWorking);
    m_save->setEnabled(!isWorking);
    // Without Send, mail is the way a saved copy reaches us.
    m_mail->setVisible(!canSend() || outcome == Outcome::failed);
    showStatus();
}

void BugReportRow::mail() {
    // A cancelled or failed save empties m_saved, so the mail names a file only if the latest save
    // wrote one. The outcome is left alone and shows again once a mail does open.
    m_unmailed = !m_actions.mail(m_saved);
    showStatus();
}

// A failed mail comes first and covers the outcome without erasing it; with neither, the label is
// emptied and hidden.
void BugReportRow::showStatus() {
    // Shows the label itself, because its callers return before the show() at the end.
    const auto warning = [this](const QString& text) {
        m_status->set(text, QStringLiteral("exclamationmark.triangle.fill"),
                      SystemColors::orange());
        m_status->show();
    };
    if (m_unmailed) return warning(QStringLiteral("Nothing can open a mail message"));
    if (!m_outcome) {
        m_status->set(QString(), QString(), QColor());
        m_status->hide();
        return;
    }
    switch (*m_outcome) {
    case Outcome::sent:
        m_status->set(QStringLiteral("Sent — thank you"), QStringLiteral("checkmark.circle.fill"),
                      SystemColors::green());
        break;
    case Outcome::failed:
        return warning(QStringLiteral("Couldn't send it"));
    case Outcome::saved:
        // Only what happened: a desktop without a file manager saves all the same.
        m_status->set(m_shown ? QStringLiteral("Saved and shown in the file manager")
                              : QStringLiteral("Saved"),
                      QStringLiteral("checkmark.circle.fill"), SystemColors::green());
        break;
    case Outcome::saveFailed:
        // Not a cancel: the file the user chose holds nothing, and why is said.
        return warning(QStringLiteral("Couldn't save it (%1)").arg(m_saveError));
    }
    m_status->show();
}

// The report is built only now, after the press; the row may be gone when it is ready
// (the window closed): a send then still goes out, with nothing to show its outcome,
// while a save, which needs the user's dialog, is dropped.
void BugReportRow::gather(Then then) {
    // Cleared before setState(), whose showStatus() would otherwise put the old mail warning over
    // the new state.
    m_unmailed = false;
    setState(true, std::nullopt);
    // The note is read now, so later typing does not change this report. The send action is copied
    // into the callback because m_actions is destroyed with the row.
    m_actions.make(
        note(), [row = QPointer<BugReportRow>(this), then, send = m_actions.send](QString report) {
            if (row) {
                row->finish(then, report);
                return;
            }
            if (then == Then::send && send) send(report, [](bool) {});
        });
}

// Then::send requires a send action, since calling an empty std::function throws; the Send button
// is hidden without one. The row stays in its working state until the send is answered.
void BugReportRow::finish(Then then, const QString& report) {
    if (then == Then::send) {
        m_actions.send(report, [row = QPointer<BugReportRow>(this)](bool sent) {
            if (row) row->setState(false, sent ? Outcome::sent : Outcome::failed);
        });
        return;
    }
    setState(false, std::nullopt);
    m_shown = false;
    // If the answer for save 1 arrives after save 2 has begun, m_saves is 2 and the answer is
    // dropped.
    const int save = ++m_saves;
    const auto result =
        m_actions.save(report, [row = QPointer<BugReportRow>(this), save](bool shown) {
            // The outcome is checked too: after a later send has started or ended, it is no longer
            // `saved`, and a late answer must not overwrite the send's state.
            if (!row || row->m_saves != save || row->m_outcome != Outcome::saved) return;
            row->m_shown = shown;
            row->setState(false, Outcome::saved);
        });
    // Cancel and failure both leave no path here; the error text and the outcome below tell them
    // apart.
    m_saved = result.value_or(std::nullopt);
    m_saveError = result ? QString() : result.error();
    // An error gives saveFailed, a path gives saved, and a cancel gives no outcome, so the status
    // stays hidden.
    setState(false, !result  ? std::optional(Outcome::saveFailed)
                    : m_saved ? std::optional(Outcome::saved)
                              : std::nullopt);
}

} // namespace velmora
