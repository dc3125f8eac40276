/*
 * Builds the pane's rows bound to the settings and keeps the media keys row current by polling.
 * The switch and the pane's visibility both lead to updatePolling(), which lets readTrust() run
 * only while the pane is on screen and the switch is on. readTrust() writes the row and schedules
 * itself again, so one pending task in m_poll carries the whole loop. The switch's follower
 * decides the visibility of the placement and access rows, while the reminder row also depends on
 * the last reading.
 */
#include "settings/panes/StatusSettingsPane.h"

#include "core/AppSettings.h"
#include "platform/Accessibility.h"
#include "platform/MediaKeyTap.h"
#include "settings/SettingsForm.h"
#include "settings/panes/PaneControls.h"
#include "settings/previews/HUDPlacementChoices.h"
#include "settings/previews/PreviewHost.h"
#include "ui/SystemColors.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

StatusSettingsPane::StatusSettingsPane(AppSettings& settings, Accessibility& accessibility,
                                       Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_accessibility(accessibility)
    , m_scheduler(scheduler) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);
    // The row callbacks copy this pointer and use it whenever they run, so the settings have to
    // outlive the pane.
    AppSettings* s = &settings;

    m_hudSection = form->addSection(
        tr("Volume, brightness and Focus"),
        tr("Volume, mute and brightness, the track when you press play, pause or skip, and a "
           "Focus turning on or off. Catching the keys needs them free: remove them from the "
           "desktop's keyboard shortcuts if another app holds them. External displays and the "
           "keyboard backlight stay with the desktop."));
    // The desktop has no trust prompt to bring up when the switch turns on: storing the
    // setting is all there is to do.
    auto* replace = boundToggle([s] { return s->replaceSystemHUD(); },
                                [s](bool on) { s->setReplaceSystemHUD(on); });
    replace->setObjectName(QStringLiteral("replaceSystemHUD"));
    m_hudSection->addRow(tr("Show with Velmora instead of the desktop"), replace);

    // Where the level shows: only while the switch is on.
    m_placementRow =
        m_hudSection->addTilesRow(new PreviewHost(new HUDPlacementChoices(settings)));

    // The keys are caught once no other program holds them; there is no page listing
    // trusted programs for an "Allow…" to open, so the row says who has them.
    m_allowed = new SymbolLabel;
    m_allowed->setObjectName(QStringLiteral("mediaKeysState"));
    m_accessRow = m_hudSection->addRow(tr("Media keys"), m_allowed);
    auto* remind = boundToggle([s] { return s->remindsAboutAccess(); },
                               [s](bool on) { s->setRemindsAboutAccess(on); });
    remind->setObjectName(QStringLiteral("remindsAboutAccess"));
    m_remindRow = m_hudSection->addRow(tr("Remind me in the notch"), remind);

    auto* battery = form->addSection(tr("Battery and headphones"),
                                     tr("Headphones show their battery as they connect, read "
                                        "from BlueZ once a Bluetooth adapter is there."));
    auto* charging = boundToggle([s] { return s->chargingActivity(); },
                                 [s](bool on) { s->setChargingActivity(on); });
    charging->setObjectName(QStringLiteral("chargingActivity"));
    battery->addRow(tr("Charging, unplugging and low battery"), charging);
    auto* device = boundToggle([s] { return s->deviceActivity(); },
                               [s](bool on) { s->setDeviceActivity(on); });
    device->setObjectName(QStringLiteral("deviceActivity"));
    battery->addRow(tr("Headphones connecting, Bluetooth ones with their battery"), device);

    // Set up after the rows, whose pointers it uses. The switch is read here first because
    // updatePolling() does not reach it while the pane is off screen: its && stops at m_onScreen.
    followWhileAlive(this, [this] {
        const bool on = m_settings.replaceSystemHUD();
        if (m_placementRow) m_placementRow->setVisible(on);
        m_accessRow->setVisible(on);
        // Only hiding is done here. When the switch turns on, the reminder comes back through
        // readTrust(), and only if the keys are not trusted.
        if (!on) m_remindRow->setVisible(false);
        updatePolling();
    });
}

void StatusSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_onScreen = true;
    updatePolling();
}

void StatusSettingsPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_onScreen = false;
    updatePolling();
}

void StatusSettingsPane::updatePolling() {
    const bool wanted = m_onScreen && m_settings.replaceSystemHUD();
    if (!wanted) {
        // The row keeps the words of its last reading until polling starts again.
        m_poll.cancel();
        return;
    }
    // A pending read is left to run at its time, so repeated show events or setting changes do not
    // start extra reads. After a cancel nothing is pending, and the row is read at once instead of
    // an interval later.
    if (!m_poll.isPending()) readTrust();
}

// Names the keys another program holds, so that a held mute key does not read as if the
// volume keys were lost too.
QString StatusSettingsPane::heldText(const std::set<qint64>& held) {
    if (held.empty()) return tr("Held by another app");
    QStringList names;
    // The set is walked in ascending key order, so the same held keys give the same text. Two keys
    // named "x" and "y" read "Held by another app: X, Y".
    for (qint64 key : held) {
        QString name = mediaKeyName(key);
        name[0] = name[0].toUpper();
        names << name;
    }
    return tr("Held by another app: %1").arg(names.join(QStringLiteral(", ")));
}

void StatusSettingsPane::readTrust() {
    const bool trusted = m_accessibility.isTrusted();
    if (trusted)
        m_allowed->set(tr("Allowed"), QStringLiteral("checkmark.circle.fill"),
                       SystemColors::green());
    else
        m_allowed->set(heldText(m_accessibility.heldKeys()),
                       QStringLiteral("exclamationmark.triangle.fill"), SystemColors::orange());
    m_remindRow->setVisible(!trusted);
    // Keeps the next read in m_poll, where updatePolling() can cancel it when the pane hides or
    // the switch turns off.
    m_poll = m_scheduler.after(seconds(trustPollInterval), [this] { readTrust(); });
}

} // namespace velmora
