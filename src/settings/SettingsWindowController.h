// Owns the one settings window: builds it on first use around a SettingsView, brings it
// forward and activates it on every show(), and lets the window and its whole view tree
// go one turn after it closes, so the next show() builds a fresh one. Escape and Ctrl+W
// close the window as they close a desktop dialog; Ctrl+Q quits the app. What survives a
// close is the selected pane ("settingsPane") and the window's frame ("SettingsWindow").
#pragma once

#include "settings/SettingsView.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QWidget;

namespace velmora {

class Accessibility;
class TrayHost;

class AppSettings;
class AudioVisualizer;
class CalendarController;
class LaunchAtLogin;
class NowPlayingController;
class Updates;

class SettingsWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr int contentWidth = 720;
    static constexpr int contentHeight = 520;

    // Everything given must outlive the controller. `quit` ends the app, as the tray
    // menu's "Quit Velmora" does; the window runs it for Ctrl+Q.
    SettingsWindowController(AppSettings& settings, LaunchAtLogin& launchAtLogin,
                             NowPlayingController& nowPlaying, AudioVisualizer& visualizer,
                             CalendarController& calendar, Updates& updates,
                             std::function<void()> showSetup, std::function<void()> quit,
                             Accessibility& accessibility, Accessibility* mediaKeys = nullptr,
                             const TrayHost* trayHost = nullptr);
    ~SettingsWindowController() override;

    // Shows the window, building it first when there is none; refreshes the login
    // item's status; activates the window one turn later.
    void show();

    // Where the window's content goes on a screen with `available` space: 720 x 520
    // centred. On a screen too short for that and a title bar (a small display at a large
    // scale) the content is as tall as fits, down to `leastHeight`, below the available
    // area's top by `titleBar`, so that the title bar stays on screen; the panes scroll.
    static constexpr int titleBar = 32;
    static QRect fittedContent(const QRect& available, int leastHeight);

    // The window while there is one, and its view.
    QWidget* window() const { return m_window.get(); }
    SettingsView* view() const { return m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<QWidget> makeWindow();
    void release();

    AppSettings& m_settings;
    LaunchAtLogin& m_launchAtLogin;
    NowPlayingController& m_nowPlaying;
    AudioVisualizer& m_visualizer;
    CalendarController& m_calendar;
    Updates& m_updates;
    std::function<void()> m_showSetup;
    std::function<void()> m_quit;
    Accessibility& m_accessibility;
    Accessibility* m_mediaKeys;
    const TrayHost* m_trayHost;
    // The window and its close observation (this controller as its event filter) are
    // made and dropped together.
    std::unique_ptr<QWidget> m_window;
    QPointer<SettingsView> m_view;
};

} // namespace velmora
