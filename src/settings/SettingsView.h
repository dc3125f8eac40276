// The settings window's root view: a 200-point sidebar of the panes in their three
// sections, and the selected pane with its title. The selection lives only in the
// settings store ("settingsPane"): clicking a row writes it, and a write from anywhere
// (a "Show in Pages…" link) switches the sidebar and the pane at once.
#pragma once

#include "settings/SettingsPane.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QVBoxLayout;

namespace velmora {

class Accessibility;
class AppSettings;
class AudioVisualizer;
class CalendarController;
class LaunchAtLogin;
class NowPlayingController;
class TrayHost;
class Updates;

class SettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 200;

    SettingsView(AppSettings& settings, LaunchAtLogin& launchAtLogin,
                 NowPlayingController& nowPlaying, CalendarController& calendar,
                 AudioVisualizer& visualizer, Updates& updates, std::function<void()> showSetup,
                 Accessibility& accessibility, QWidget* parent = nullptr,
                 Accessibility* mediaKeys = nullptr, const TrayHost* trayHost = nullptr);

    // A new view of the pane, with the services it needs and its state fresh.
    QWidget* detail(SettingsPane pane);

    QListWidget* sidebar() const { return m_sidebar; }
    QLabel* detailTitle() const { return m_title; }
    // The pane on show and its view.
    std::optional<SettingsPane> shownPane() const { return m_shown; }
    QWidget* detailView() const { return m_detail; }

private:
    void buildSidebar();
    void follow(SettingsPane pane);
    void highlight(SettingsPane pane);
    void show(SettingsPane pane);

    AppSettings& m_settings;
    LaunchAtLogin& m_launchAtLogin;
    NowPlayingController& m_nowPlaying;
    CalendarController& m_calendar;
    AudioVisualizer& m_visualizer;
    Updates& m_updates;
    std::function<void()> m_showSetup;
    // The desktop's accessibility settings (the panes' motion), and whether the media keys
    // are caught (the accessibility settings' trust where none is given).
    Accessibility& m_accessibility;
    Accessibility& m_mediaKeys;
    // Whether the desktop shows the tray icon; none when not known.
    const TrayHost* m_trayHost;

    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_detailColumn = nullptr;
    QWidget* m_detail = nullptr;
    std::optional<SettingsPane> m_shown;
};

} // namespace velmora
