/*
 * Builds the settings page that identifies the app, along with the modal sheet listing its release
 * notes. A Bundle holding version, build and notes is stored first, and the header, the "What's
 * new" row and the sheet take their text from that copy. The playing row is refreshed by a
 * callback that maps the controller's source kind to text, symbol, tint and footer. The sheet is
 * made on demand and deletes itself on closing, which clears the pane's guarded pointer so that it
 * can be opened again.
 */
#include "settings/AboutSettingsPane.h"

#include "notchkit/Brand.h"
#include "settings/BugReport.h"
#include "settings/BugReportRow.h"
#include "settings/SettingsForm.h"
#include "ui/SystemColors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

namespace {

// In logical pixels, shared by the icon label's fixed size and both ways of getting the pixmap, so
// the two stay in step.
constexpr int iconSide = 80;

// The app's window icon, or the brand's mark on its gradient when none is set.
QPixmap appIcon(qreal devicePixelRatio) {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) return icon.pixmap(QSize(iconSide, iconSide), devicePixelRatio);
    return QPixmap::fromImage(Brand::appIcon(iconSide, devicePixelRatio));
}

// The palette matters only to the secondary tint; green and orange come from the system colours.
// Secondary leaves the switch for the last return, which also catches a value outside the enum.
QColor tintColor(AboutSettingsPane::Source::Tint tint, const QPalette& palette) {
    switch (tint) {
    case AboutSettingsPane::Source::Tint::green:
        return SystemColors::green();
    case AboutSettingsPane::Source::Tint::orange:
        return SystemColors::orange();
    case AboutSettingsPane::Source::Tint::secondary:
        break;
    }
    return secondaryTextColor(palette);
}

} // namespace

// MARK: the release-notes sheet

QString ReleaseNotesSheet::richText(const ReleaseNotes::Paragraph& paragraph) {
    QString html;
    for (const ReleaseNotes::Run& run : paragraph) {
        // Escaping has to come before the tags are added: a "<" in the notes then shows as a
        // character, while the tags below still work as markup. A run that is both strong and
        // emphasized ends up with italics nested inside bold.
        QString text = run.text.toHtmlEscaped();
        if (run.emphasized) text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
        if (run.strong) text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        html += text;
    }
    return html;
}

ReleaseNotesSheet::ReleaseNotesSheet(const QString& version,
                                     const QList<ReleaseNotes::Paragraph>& notes, QWidget* parent)
    : QDialog(parent, Qt::Sheet) {
    setFixedSize(470, 430);
    auto* column = new QVBoxLayout(this);
    // No margins here, so the divider and the scroll area reach the sheet's edges; the title row
    // and the list bring their own 20 pixels.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 16, 20, 16);
    m_title = new QLabel(QStringLiteral("What's new in ") + version, this);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setDefault(true);
    done->setAutoDefault(true);
    // accept() also deletes the sheet when WA_DeleteOnClose is set, as showNotes() does.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    m_done = done;
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    titleRow->addWidget(done);
    column->addLayout(titleRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the viewport's width, which the labels need to wrap their words. With
    // the horizontal bar off, a wider list would be cut at the side.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* paragraphs = new QVBoxLayout(list);
    paragraphs->setContentsMargins(20, 20, 20, 20);
    paragraphs->setSpacing(12);
    for (const ReleaseNotes::Paragraph& paragraph : notes) {
        auto* text = new QLabel(richText(paragraph), list);
        // Set explicitly because QLabel otherwise guesses the format: a paragraph without tags but
        // with an escaped ampersand could pass for plain text and show the entity itself.
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        paragraphs->addWidget(text);
    }
    // Takes up the spare height, so a few short paragraphs stay together at the top.
    paragraphs->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// MARK: the pane

AboutSettingsPane::Bundle AboutSettingsPane::Bundle::main() {
    // Filled on the first call; later bundles copy the list, which QList shares until one of them
    // changes it.
    static const QList<ReleaseNotes::Paragraph> notes = ReleaseNotes::paragraphs();
    Bundle bundle;
    const QString shortVersion = QCoreApplication::applicationVersion();
    // An unset application version is an empty string. Leaving the optional empty lets
    // shortVersion() fall back to its own word instead of showing a blank.
    if (!shortVersion.isEmpty()) bundle.shortVersion = shortVersion;
    bundle.build = BugReport::buildNumber();
    bundle.notes = notes;
    return bundle;
}

// Only a missing value falls back. An empty string in a Bundle passed in by a caller is shown as
// it is.
QString AboutSettingsPane::shortVersion(const Bundle& bundle) {
    return bundle.shortVersion.value_or(QStringLiteral("dev"));
}

// With "1.2" and "34" this gives "Version 1.2 (34)"; with neither, "Version dev (–)".
QString AboutSettingsPane::version(const Bundle& bundle) {
    return QStringLiteral("Version ") + shortVersion(bundle) + QStringLiteral(" (") +
           bundle.build.value_or(QStringLiteral("\u2013")) + ')';
}

// Depends on nothing but the kind, so it can be called without a pane. The starting kind leaves
// the switch for the final return, which also serves a value outside the enum.
AboutSettingsPane::Source AboutSettingsPane::source(NowPlayingController::SourceKind kind) {
    using Kind = NowPlayingController::SourceKind;
    using Tint = Source::Tint;
    switch (kind) {
    case Kind::mediaRemote:
        return {QStringLiteral("MPRIS adapter"), QStringLiteral("checkmark.circle.fill"),
                Tint::green,
                QStringLiteral("Works with every player that shares what's playing on the "
                               "desktop, browsers included.")};
    case Kind::appleScript:
        return {QStringLiteral("Fallback players"), QStringLiteral("exclamationmark.triangle.fill"),
                Tint::orange,
                QStringLiteral("Velmora's adapter can't follow the desktop's players right now, "
                               "so it asks Spotify and Rhythmbox directly. Other players don't "
                               "show up.")};
    case Kind::starting:
        break;
    }
    return {QStringLiteral("Checking…"), QStringLiteral("hourglass"), Tint::secondary,
            QStringLiteral("Finding out how this computer shares what's playing.")};
}

AboutSettingsPane::AboutSettingsPane(AppSettings& settings, NowPlayingController& nowPlaying,
                                     Updates& updates, QWidget* parent,
                                     const Accessibility* mediaKeys)
    : AboutSettingsPane(settings, nowPlaying, updates, Bundle::main(), parent, mediaKeys) {}

// The bundle is moved into its member before the body runs, because makeHeader() and
// makeWhatsNew() read m_bundle while the form is being built.
AboutSettingsPane::AboutSettingsPane(AppSettings& settings, NowPlayingController& nowPlaying,
                                     Updates& /*updates*/, Bundle bundle, QWidget* parent,
                                     const Accessibility* mediaKeys)
    : QWidget(parent)
    , m_bundle(std::move(bundle)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);

    form->addSection()->addRow(makeHeader());
    // Without notes there is no row, and whatsNewButton() stays null.
    if (!m_bundle.notes.isEmpty()) form->addSection()->addRow(makeWhatsNew(), false);

    SettingsSection* playing = form->addSection();
    m_source = new SymbolLabel;
    playing->addRow(QStringLiteral("Now Playing"), m_source);
    m_sourceFooter = playing->footer();
    // Both labels are assigned before this call because the callback dereferences them. It holds
    // the controller by reference, so the controller must outlive the following.
    followWhileAlive(this, [this, &nowPlaying] {
        const Source shown = source(nowPlaying.sourceKind());
        m_source->set(shown.text, shown.symbol, tintColor(shown.tint, palette()));
        m_sourceFooter->setText(shown.footer);
    });

    // Made ahead of its section because canSend() chooses the section's wording. That choice is
    // made once, while the pane is built.
    m_bugReport = new BugReportRow(settings, nullptr, mediaKeys);
    // Completes either sentence below, after "with" or after "holds", so it has to read well
    // behind both.
    const QString contents =
        QStringLiteral("the version, this computer, which permissions Velmora has, the settings "
                       "it was running with and its own log of the last few hours.");
    SettingsSection* report = form->addSection(
        QStringLiteral("Something wrong?"),
        m_bugReport->canSend()
            ? QStringLiteral("Write what happened and press Send: the report goes straight to "
                             "us, with ") +
                  contents + ' ' +
                  QStringLiteral("Nothing is gathered until you press a button, and Save a "
                                 "Copy shows you exactly what would be sent.")
            : QStringLiteral("Write what happened, save a copy and mail it to us: the report "
                             "holds ") +
                  contents + ' ' +
                  QStringLiteral("Nothing is gathered until you press Save a Copy."));
    report->addRow(m_bugReport);
}

QWidget* AboutSettingsPane::makeHeader() {
    auto* header = new QWidget;
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(8);
    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setFixedSize(iconSide, iconSide);
    // The ratio is fixed at 2 whatever the screen: the window icon is asked for up to 160 device
    // pixels a side and drawn in an 80-pixel square.
    icon->setPixmap(appIcon(2));
    auto* name = new QLabel(QStringLiteral("Velmora"), header);
    QFont title = name->font();
    title.setPointSizeF((title.pointSizeF() > 0 ? title.pointSizeF() : 10) * 17.0 / 13.0);
    title.setBold(true);
    name->setFont(title);
    auto* version = new QLabel(AboutSettingsPane::version(m_bundle), header);
    version->setObjectName(QStringLiteral("aboutVersion"));
    QPalette dimmed = version->palette();
    dimmed.setColor(QPalette::WindowText, secondaryTextColor(dimmed));
    version->setPalette(dimmed);
    for (QLabel* label : {icon, name, version})
        stack->addWidget(label, 0, Qt::AlignHCenter);
    return header;
}

QAbstractButton* AboutSettingsPane::makeWhatsNew() {
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("whatsNew"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // QPushButton computes its size hint from its own text and icon, both empty here, and not from
    // the layout placed inside it. This height keeps room for the row.
    button->setMinimumHeight(34);
    // The selector relies on the object name set above; renaming one without the other loses the
    // flat, left-aligned look.
    button->setStyleSheet(
        QStringLiteral("QPushButton#whatsNew { border: none; text-align: left; }"));
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(10, 4, 10, 4);
    auto* label = new SymbolLabel(button);
    label->set(QStringLiteral("What's new in ") + shortVersion(m_bundle),
               QStringLiteral("sparkles"), palette().color(QPalette::WindowText));
    // Its words are a label drawn inside it: they name it too.
    button->setAccessibleName(QStringLiteral("What's new in ") + shortVersion(m_bundle));
    auto* chevron = new QLabel(button);
    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.3f);
    chevron->setPixmap(
        symbolPixmap(QStringLiteral("chevron.right"), calloutFont(font()).pointSizeF(), tertiary));
    line->addWidget(label);
    line->addStretch(1);
    line->addWidget(chevron);
    // Mouse events over the label and chevron go to the button, so the row acts as one target. The
    // casts give the braced list a single element type.
    for (QWidget* child : {static_cast<QWidget*>(label), static_cast<QWidget*>(chevron)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(button, &QPushButton::clicked, this, &AboutSettingsPane::showNotes);
    m_whatsNew = button;
    return button;
}

void AboutSettingsPane::showNotes() {
    // While a sheet is up, another click does nothing. The notes are checked here too because this
    // method is public and can be called when the row was not made.
    if (m_sheet || m_bundle.notes.isEmpty()) return;
    m_sheet = new ReleaseNotesSheet(shortVersion(m_bundle), m_bundle.notes, this);
    // Without this the closed sheet would live on as the pane's child, and the check above would
    // block every later opening. Deletion waits for the event loop, so showsNotes() can stay true
    // briefly after closing.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    // Returns at once, unlike exec(), so the pane's code does not wait for the sheet.
    m_sheet->open();
}

} // namespace velmora
