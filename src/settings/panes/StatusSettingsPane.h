// The Volume & Status pane: whether the app shows volume, brightness, media keys and
// Focus instead of the desktop, where those levels appear, whether the media keys are
// caught or held by another app (read again every second while that block is on
// screen), the reminder while they are held, and the battery and headphone activities.
#pragma once

#include "core/Scheduler.h"

#include <QWidget>

#include <set>

namespace velmora {

class Accessibility;
class AppSettings;
class SettingsSection;
class SymbolLabel;

class StatusSettingsPane final : public QWidget {
    Q_OBJECT
public:
    // `accessibility` is trusted while the media keys are caught: the same reading the
    // notch's reminder follows.
    StatusSettingsPane(AppSettings& settings, Accessibility& accessibility,
                       Scheduler& scheduler = BootTimeScheduler::shared(),
                       QWidget* parent = nullptr);

    static constexpr double trustPollInterval = 1.0;
    // The row's words while the keys are not all caught: which ones another app holds.
    static QString heldText(const std::set<qint64>& held);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Starts or stops the trust polling to match what is on screen.
    void updatePolling();
    void readTrust();

    AppSettings& m_settings;
    Accessibility& m_accessibility;
    Scheduler& m_scheduler;
    SettingsSection* m_hudSection = nullptr;
    QWidget* m_placementRow = nullptr;
    QWidget* m_accessRow = nullptr;
    SymbolLabel* m_allowed = nullptr;
    QWidget* m_remindRow = nullptr;
    bool m_onScreen = false;
    ScheduledTask m_poll;
};

} // namespace velmora
