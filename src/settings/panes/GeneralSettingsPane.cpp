/*
 * Builds a settings form whose controls mirror stored state in both directions: user input goes to
 * AppSettings or LaunchAtLogin through setters, and callbacks registered with followWhileAlive
 * copy the stored values back into the widgets. Signals are blocked during that copying so a
 * refresh is not taken for new input. The constructor does nearly all the wiring, and creates each
 * row before the callback that uses it. The login item has a separate path, because its status,
 * pending approval and last error are redrawn together. Resetting goes through a confirmation box
 * that stays open without blocking the caller.
 */
#include "settings/panes/GeneralSettingsPane.h"

#include "core/AppSettings.h"
#include "platform/LaunchAtLogin.h"
#include "platform/Haptics.h"
#include "platform/TrayHost.h"
#include "settings/SettingsForm.h"
#include "settings/panes/DelaySlider.h"
#include "settings/previews/HoverPreview.h"
#include "settings/previews/PreviewHost.h"
#include "ui/SystemColors.h"

#include <QSlider>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Fixed height of the hover demonstration, independent of how tall the window is.
constexpr int kHoverPreviewHeight = 130;
// Room beside a window title for the frame's buttons and edges.
constexpr int resetTitleAllowance = 96;

// A login item still awaiting approval counts as on: the checkbox keeps showing what the user
// asked for, while the approval row explains the step that is left. Any other status reads as off.
bool readsOn(LaunchAtLogin::Status status) {
    return status == LaunchAtLogin::Status::enabled ||
           status == LaunchAtLogin::Status::requiresApproval;
}

} // namespace

// Both references are kept as members, so the settings and the login store must outlive the pane.
// A null trayHost is allowed and merely leaves the tray notice hidden.
GeneralSettingsPane::GeneralSettingsPane(AppSettings& settings, LaunchAtLogin& launchAtLogin,
                                         std::function<void()> showSetup, QWidget* parent,
                                         const TrayHost* trayHost)
    : QWidget(parent)
    , m_settings(settings)
    , m_launchAtLogin(launchAtLogin) {
    setObjectName(QStringLiteral("generalSettingsPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);

    // Name.
    auto* names = form->addSection(
        {},
        tr("The notch says hello to you by name when Velmora starts. It stays on this computer."));
    m_name = new QLineEdit;
    m_name->setPlaceholderText(tr("None"));
    m_name->setMinimumWidth(180);
    names->addRow(tr("Your name"), m_name);
    followWhileAlive(m_name, [this] {
        const QString& name = m_settings.userName();
        // Typing stores the name, which can lead straight back here with the text already equal.
        // Calling setText then would still move the cursor to the end, so editing in the middle of
        // a name would jump after each keystroke.
        if (m_name->text() == name) return;
        const QSignalBlocker blocker(m_name);
        m_name->setText(name);
    });
    // Stored at every keystroke: there is no confirm step.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_settings.setUserName(text); });

    // Login item and menu-bar icon.
    auto* app = form->addSection(
        {}, tr("With the icon hidden, start Velmora again (for example from a terminal) to get "
               "back here."));
    m_launch = new QCheckBox;
    app->addRow(tr("Launch at login"), m_launch);
    // The tick is only a request. After setEnabled, showLoginItem sets the box from the resulting
    // status, so an attempt to turn it on that leaves the item off unticks it again.
    connect(m_launch, &QCheckBox::toggled, this, [this](bool on) {
        m_launchAtLogin.setEnabled(on);
        // A failed attempt leaves the status as it was, which the store does not report
        // as a change: show what the call left behind now.
        showLoginItem();
    });

    auto* approval = new QLabel(tr("Allow Velmora in your desktop's startup settings to finish turning this on."));
    approval->setWordWrap(true);
    approval->setFont(calloutFont(approval->font()));
    m_openLoginItems = new QPushButton(tr("Open Login Items"));
    m_openLoginItems->setFont(calloutFont(m_openLoginItems->font()));
    // The desktop's autostart folder has no settings page to open: the button stays hidden.
    m_openLoginItems->setVisible(false);
    auto* approvalLine = new QWidget;
    auto* approvalLayout = new QHBoxLayout(approvalLine);
    approvalLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the wrapping text all spare width.
    approvalLayout->addWidget(approval, 1);
    approvalLayout->addWidget(m_openLoginItems, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The whole row is kept, not just the label, so that showLoginItem can hide it without leaving
    // an empty line in the form.
    m_approvalRow = app->addRow(approvalLine);

    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("loginItemError"));
    m_errorText->setWordWrap(true);
    // The error comes from outside this pane. Plain text keeps characters such as angle brackets
    // visible instead of letting the label detect and render them as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setFont(calloutFont(m_errorText->font()));
    QPalette red = m_errorText->palette();
    red.setColor(QPalette::WindowText, SystemColors::red());
    m_errorText->setPalette(red);
    m_errorRow = app->addRow(m_errorText);
    // showLoginItem uses m_launch, m_approvalRow, m_errorRow and m_errorText without null checks,
    // so this has to come after all four are assigned.
    followWhileAlive(this, [this] { showLoginItem(); });

    m_menuBarIcon = boundToggle([this] { return m_settings.showMenuBarIcon(); },
                                [this](bool on) { m_settings.setShowMenuBarIcon(on); });
    app->addRow(tr("Show tray icon"), m_menuBarIcon);
    // Nothing on a desktop without a tray shows the icon: the row says so (the footer
    // says how to get back here then). It follows a panel that starts or quits.
    auto* noTray = new QLabel(tr("Nothing on this desktop shows tray icons now."));
    noTray->setObjectName(QStringLiteral("noTray"));
    noTray->setWordWrap(true);
    noTray->setFont(calloutFont(noTray->font()));
    QPalette orange = noTray->palette();
    orange.setColor(QPalette::WindowText, SystemColors::orange());
    noTray->setPalette(orange);
    m_noTrayRow = app->addRow(noTray);
    // Hidden from the start, since without a trayHost nothing below would ever set its visibility.
    m_noTrayRow->setVisible(false);
    if (trayHost)
        followWhileAlive(m_noTrayRow, [this, trayHost] {
            // Both conditions are needed: with the icon switched on and no tray available the
            // notice shows, but with the icon switched off it stays hidden whether or not there is
            // a tray.
            m_noTrayRow->setVisible(m_settings.showMenuBarIcon() && !trayHost->isAvailable.get());
        });

    // Opening and closing.
    auto* motion = form->addSection(
        tr("Opening and closing"),
        tr("Clicking the notch always opens it; clicking elsewhere closes it at once. To turn "
           "its pages, swipe sideways across it with two fingers or click its dots."));
    m_openOnHover = boundToggle([this] { return m_settings.openOnHover(); },
                                [this](bool on) { m_settings.setOpenOnHover(on); });
    motion->addRow(tr("Open on hover"), m_openOnHover);

    m_hoverDelay = new DelaySlider(0, 0.6, 0.05);
    m_hoverDelayRow = motion->addRow(tr("Hover delay"), m_hoverDelay);
    m_hoverDelay->slider()->setAccessibleName(tr("Hover delay"));
    // Besides the value, this greys out the delay while opening on hover is off, when it would
    // have no effect. The stored delay is kept and applies again once hovering is turned back on.
    followWhileAlive(m_hoverDelay, [this] {
        const double seconds = m_settings.hoverDelay();
        const bool enabled = m_settings.openOnHover();
        // Blocks secondsChanged during setSeconds, so showing a stored delay does not write it
        // back through the connection below.
        const QSignalBlocker blocker(m_hoverDelay);
        m_hoverDelay->setSeconds(seconds);
        m_hoverDelayRow->setEnabled(enabled);
    });
    connect(m_hoverDelay, &DelaySlider::secondsChanged, this,
            [this](double seconds) { m_settings.setHoverDelay(seconds); });

    m_closeDelay = new DelaySlider(0, 1, 0.05);
    m_closeDelayRow = motion->addRow(tr("Close delay"), m_closeDelay);
    m_closeDelay->slider()->setAccessibleName(tr("Close delay"));
    // Unlike the hover delay, this row is never disabled here: the closing delay does not depend
    // on how the notch was opened.
    followWhileAlive(m_closeDelay, [this] {
        const double seconds = m_settings.closeDelay();
        const QSignalBlocker blocker(m_closeDelay);
        m_closeDelay->setSeconds(seconds);
    });
    connect(m_closeDelay, &DelaySlider::secondsChanged, this,
            [this](double seconds) { m_settings.setCloseDelay(seconds); });

    m_haptic = boundToggle([this] { return m_settings.hapticFeedback(); },
                           [this](bool on) { m_settings.setHapticFeedback(on); });
    // Offered only where the platform can play haptics at all.
    m_hapticRow = motion->addRow(tr("Haptic feedback when opening"), m_haptic);
    // Availability is asked once, while the pane is built; a later change would not show or hide
    // the row.
    m_hapticRow->setVisible(Haptics::platform().isAvailable());

    // The hover demonstration, edge to edge.
    auto* hoverPreview = new PreviewHost(new HoverPreview(m_settings));
    hoverPreview->setObjectName(QStringLiteral("hoverPreviewPlace"));
    hoverPreview->setFixedHeight(kHoverPreviewHeight);
    m_hoverPreviewRow = motion->addRow(hoverPreview, false);

    // Setup and reset.
    auto* restart = form->addSection(
        {}, tr("Every preference returns to its default. Your name and launch at login are not "
               "affected."));
    m_showSetup = new QPushButton(tr("Show Setup Again…"));
    restart->addRow(tr("Setup"), m_showSetup);
    // The callback is moved into the connection, so the constructor's parameter must not be used
    // after this. The check matters because calling an empty std::function throws.
    connect(m_showSetup, &QPushButton::clicked, this, [showSetup = std::move(showSetup)] {
        if (showSetup) showSetup();
    });

    m_reset = new QPushButton(tr("Reset All Settings…"));
    m_reset->setObjectName(QStringLiteral("destructiveButton"));
    m_reset->setFlat(true);
    // The selector matches the object name set above, so the two must change together. The colour
    // is inserted as text of the form #rrggbb.
    m_reset->setStyleSheet(QStringLiteral("QPushButton#destructiveButton { color: %1; border: none;"
                                          " text-align: left; padding: 0; }")
                               .arg(SystemColors::red().name()));
    restart->addRow(m_reset);
    connect(m_reset, &QPushButton::clicked, this, [this] { confirmReset(); });
}

// Redraws the whole login item from one reading of status and error. It runs both from the
// follower and directly after the user's toggle.
void GeneralSettingsPane::showLoginItem() {
    const LaunchAtLogin::Status status = m_launchAtLogin.status();
    const std::optional<QString> error = m_launchAtLogin.lastError();
    {
        // The toggled signal also fires for setChecked. Unblocked, a correction made here would
        // call setEnabled again and come back into this method.
        const QSignalBlocker blocker(m_launch);
        m_launch->setChecked(readsOn(status));
    }
    m_approvalRow->setVisible(status == LaunchAtLogin::Status::requiresApproval);
    m_errorRow->setVisible(error.has_value());
    // With no error the text is emptied too, so an old message does not linger in the hidden
    // label.
    m_errorText->setText(error.value_or(QString()));
}

// At most one confirmation exists at a time: m_confirmation is set while the box lives, and
// further clicks return early.
void GeneralSettingsPane::confirmReset() {
    if (m_confirmation) return;
    m_confirmation =
        new QMessageBox(QMessageBox::Warning, tr("Reset all settings to their defaults?"),
                        QString(), QMessageBox::Cancel, this);
    m_confirmation->setObjectName(QStringLiteral("resetConfirmation"));
    // The question is passed as the title with an empty body; copying it back puts the same words
    // in both places.
    m_confirmation->setText(m_confirmation->windowTitle());
    // The window frame shows the whole question beside its buttons: a message box sizes
    // itself to its text alone, so a spacer in its grid holds it that wide.
    if (auto* grid = qobject_cast<QGridLayout*>(m_confirmation->layout())) {
        QFont bold = m_confirmation->font();
        bold.setBold(true);
        // Measured in bold, the wider case for a frame's title. A question 300 pixels wide would
        // give a spacer of 300 + 96 = 396.
        const int wide = QFontMetrics(bold).horizontalAdvance(m_confirmation->windowTitle()) +
                         resetTitleAllowance;
        // Added as a new last row across all columns with no height, so it sets a minimum width
        // without moving the existing contents. If the layout is not a grid, the box just keeps
        // its usual size.
        grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    QPushButton* reset = m_confirmation->addButton(tr("Reset"), QMessageBox::DestructiveRole);
    // Pressing Return picks Cancel, so a reset takes a deliberate choice.
    m_confirmation->setDefaultButton(QMessageBox::Cancel);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirmation, &QMessageBox::buttonClicked, this, [this, reset](QAbstractButton* b) {
        if (b == reset) m_settings.resetToDefaults();
    });
    // Closing deletes the box, and this clears the pointer. Without it the guard at the top would
    // block every later reset and confirmsReset would stay true.
    connect(m_confirmation, &QObject::destroyed, this, [this] { m_confirmation = nullptr; });
    // Returns at once; the answer arrives later through buttonClicked.
    m_confirmation->open();
}

} // namespace velmora
