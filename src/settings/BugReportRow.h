// The About pane's bug-report row: a note field, "Send to Us", "Save a Copy…", after a
// failed send "Mail It Instead…", and the outcome of the last send or save. Without a
// send action (a build with no feedback address) there is no "Send to Us", and "Mail It
// Instead…" is always there. The row only decides when the report is built, sent or
// saved; BugReport does the work.
#pragma once

#include <QString>
#include <QWidget>

#include <expected>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace velmora {

class Accessibility;
class AppSettings;
class SymbolLabel;

class BugReportRow final : public QWidget {
    Q_OBJECT
public:
    enum class Outcome { sent, failed, saved, saveFailed };
    enum class Then { send, save };

    // What the row calls; the real ones by default.
    struct Actions {
        std::function<void(const QString& note, std::function<void(QString)> done)> make;
        // Empty where reports cannot be sent.
        std::function<void(const QString& report, std::function<void(bool)> done)> send;
        // Saves and shows the file; `shown` later hears whether a file manager opened.
        // The saved file, none when cancelled, or why it could not be written.
        std::function<std::expected<std::optional<QString>, QString>(
            const QString& report, std::function<void(bool shown)> shown)>
            save;
        // Opens a new mail about the report; false when nothing opened it.
        std::function<bool(const std::optional<QString>& savedFile)> mail;

        // `mediaKeys` tells the report whether the media keys are ours.
        static Actions real(const AppSettings& settings, const Accessibility* mediaKeys = nullptr);
    };

    explicit BugReportRow(const AppSettings& settings, QWidget* parent = nullptr,
                          const Accessibility* mediaKeys = nullptr);
    BugReportRow(Actions actions, QWidget* parent = nullptr);

    bool canSend() const { return bool(m_actions.send); }
    QString note() const;
    bool isWorking() const { return m_isWorking; }
    std::optional<Outcome> outcome() const { return m_outcome; }
    const std::optional<QString>& saved() const { return m_saved; }

    QPlainTextEdit* noteField() const { return m_note; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* mailButton() const { return m_mail; }
    SymbolLabel* status() const { return m_status; }

private:
    void gather(Then then);
    void finish(Then then, const QString& report);
    void setState(bool isWorking, std::optional<Outcome> outcome);
    void mail();
    void showStatus();
    void fitNoteHeight();

    Actions m_actions;
    QPlainTextEdit* m_note = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_mail = nullptr;
    SymbolLabel* m_status = nullptr;
    bool m_isWorking = false;
    std::optional<Outcome> m_outcome;
    std::optional<QString> m_saved;
    QString m_saveError; // why the last save failed
    // Nothing opened the mail the last press of "Mail It Instead…" asked for; said until
    // the next press of a button.
    bool m_unmailed = false;
    // Whether the file manager showed the last saved file; counts saves so that a late
    // answer about an earlier one is not taken for the last.
    bool m_shown = false;
    int m_saves = 0;
};

} // namespace velmora
