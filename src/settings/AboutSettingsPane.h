// The About pane: the app's icon, name and version, the release notes of this version
// in a sheet, which source feeds now playing, the bug-report row. Linux updates the app
// through its package manager, so there is no update section; the now-playing adapter
// is the app's own program, so there are no third-party licences to acknowledge.
#pragma once

#include "settings/ReleaseNotes.h"
#include "nowplaying/NowPlayingController.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;

namespace velmora {

class Accessibility;
class AppSettings;
class BugReportRow;
class SymbolLabel;
class Updates;

// The release notes of one version, in a 470 x 430 sheet closed by "Done" or Return.
class ReleaseNotesSheet final : public QDialog {
    Q_OBJECT
public:
    ReleaseNotesSheet(const QString& version, const QList<ReleaseNotes::Paragraph>& notes,
                      QWidget* parent = nullptr);
    QLabel* title() const { return m_title; }
    QAbstractButton* doneButton() const { return m_done; }

    // A paragraph's runs as rich text, each run's own text escaped.
    static QString richText(const ReleaseNotes::Paragraph& paragraph);

private:
    QLabel* m_title = nullptr;
    QAbstractButton* m_done = nullptr;
};

class AboutSettingsPane final : public QWidget {
    Q_OBJECT
public:
    // What the pane reads of the app itself.
    struct Bundle {
        std::optional<QString> shortVersion;
        std::optional<QString> build;
        QList<ReleaseNotes::Paragraph> notes;
        // This app: its version, no build number, and the notes it carries (read once
        // per process).
        static Bundle main();
    };

    // `mediaKeys` tells the bug report whether the media keys are ours.
    AboutSettingsPane(AppSettings& settings, NowPlayingController& nowPlaying, Updates& updates,
                      QWidget* parent = nullptr, const Accessibility* mediaKeys = nullptr);
    AboutSettingsPane(AppSettings& settings, NowPlayingController& nowPlaying, Updates& updates,
                      Bundle bundle, QWidget* parent = nullptr,
                      const Accessibility* mediaKeys = nullptr);

    // "dev" without a short version.
    static QString shortVersion(const Bundle& bundle);
    // "Version <short> (<build>)", an en dash without a build.
    static QString version(const Bundle& bundle);

    // What the now-playing row and its footer show for a source.
    struct Source {
        QString text;
        QString symbol;
        enum class Tint { secondary, green, orange } tint;
        QString footer;
    };
    static Source source(NowPlayingController::SourceKind kind);

    QAbstractButton* whatsNewButton() const { return m_whatsNew; }
    SymbolLabel* sourceLabel() const { return m_source; }
    QLabel* sourceFooter() const { return m_sourceFooter; }
    BugReportRow* bugReportRow() const { return m_bugReport; }
    // The open release-notes sheet, if any.
    ReleaseNotesSheet* notesSheet() const { return m_sheet; }
    bool showsNotes() const { return m_sheet != nullptr; }
    void showNotes();

private:
    QWidget* makeHeader();
    QAbstractButton* makeWhatsNew();

    Bundle m_bundle;
    QAbstractButton* m_whatsNew = nullptr;
    SymbolLabel* m_source = nullptr;
    QLabel* m_sourceFooter = nullptr;
    BugReportRow* m_bugReport = nullptr;
    QPointer<ReleaseNotesSheet> m_sheet;
};

} // namespace velmora
