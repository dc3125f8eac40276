// The General pane of the settings window: the greeting's name, the login item, the
// menu-bar icon, how the notch opens and closes under the pointer, the first-run setup
// and resetting every setting.
#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace velmora {

class AppSettings;
class DelaySlider;
class LaunchAtLogin;
class TrayHost;

class GeneralSettingsPane final : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsPane(AppSettings& settings, LaunchAtLogin& launchAtLogin,
                        std::function<void()> showSetup, QWidget* parent = nullptr,
                        const TrayHost* trayHost = nullptr);

    // True while the reset confirmation is shown.
    bool confirmsReset() const { return m_confirmation != nullptr; }
    // The open reset confirmation, or nullptr.
    QMessageBox* resetConfirmation() const { return m_confirmation; }

    QLineEdit* nameField() const { return m_name; }
    QCheckBox* launchAtLoginToggle() const { return m_launch; }
    QWidget* approvalRow() const { return m_approvalRow; }
    QPushButton* openLoginItemsButton() const { return m_openLoginItems; }
    QWidget* errorRow() const { return m_errorRow; }
    QLabel* errorText() const { return m_errorText; }
    QCheckBox* menuBarIconToggle() const { return m_menuBarIcon; }
    // Says that no tray on the desktop shows the icon, while that is so and it is on.
    QWidget* noTrayRow() const { return m_noTrayRow; }
    QCheckBox* openOnHoverToggle() const { return m_openOnHover; }
    QWidget* hoverDelayRow() const { return m_hoverDelayRow; }
    DelaySlider* hoverDelay() const { return m_hoverDelay; }
    QWidget* closeDelayRow() const { return m_closeDelayRow; }
    DelaySlider* closeDelay() const { return m_closeDelay; }
    QCheckBox* hapticToggle() const { return m_haptic; }
    QWidget* hapticRow() const { return m_hapticRow; }
    QWidget* hoverPreviewRow() const { return m_hoverPreviewRow; }
    QPushButton* showSetupButton() const { return m_showSetup; }
    QPushButton* resetButton() const { return m_reset; }

private:
    void showLoginItem();
    void confirmReset();

    AppSettings& m_settings;
    LaunchAtLogin& m_launchAtLogin;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_launch = nullptr;
    QWidget* m_approvalRow = nullptr;
    QPushButton* m_openLoginItems = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorText = nullptr;
    QCheckBox* m_menuBarIcon = nullptr;
    QWidget* m_noTrayRow = nullptr;
    QCheckBox* m_openOnHover = nullptr;
    QWidget* m_hoverDelayRow = nullptr;
    DelaySlider* m_hoverDelay = nullptr;
    QWidget* m_closeDelayRow = nullptr;
    DelaySlider* m_closeDelay = nullptr;
    QCheckBox* m_haptic = nullptr;
    QWidget* m_hapticRow = nullptr;
    QWidget* m_hoverPreviewRow = nullptr;
    QPushButton* m_showSetup = nullptr;
    QPushButton* m_reset = nullptr;
    QMessageBox* m_confirmation = nullptr;
};

} // namespace velmora
