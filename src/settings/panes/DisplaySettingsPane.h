// The Displays pane of the settings window: on which displays the notch shows, the
// displays connected now (what each is, whether it shows the notch, and a display's own
// notch style), and what the notch does over full-screen apps.
#pragma once

#include "core/AppSettings.h"
#include "core/Screens.h"
#include "settings/ScreenInfo.h"

#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace velmora {

// A connected display as the pane lists it.
using ListedScreen = settings_window::ScreenInfo;

namespace displays_pane {

QString modeTitle(DisplayMode mode);
QString modeDescription(DisplayMode mode);
QString fullScreenFooter(FullScreenBehavior behavior);
// "1512 × 982 · Notch · Menu bar": the size without fractions, then what the display is.
QString summary(const ListedScreen& screen);
// The identifiers of the displays that get a notch under `mode`, from the system's list.
std::vector<std::uint32_t> shownSet(DisplayMode mode, const std::vector<ScreenInfo>& system);

} // namespace displays_pane

class DisplaySettingsPane final : public QWidget {
    Q_OBJECT
public:
    using ConnectedScreens = std::function<std::vector<ListedScreen>()>;

    // The desktop's own displays.
    explicit DisplaySettingsPane(AppSettings& settings, QWidget* parent = nullptr);
    // Displays from `screens`, which the pane listens to while it is shown (it takes over
    // the `onChange` of that instance: give it one of its own), listed by `connected`.
    DisplaySettingsPane(AppSettings& settings, Screens& screens, ConnectedScreens connected,
                        QWidget* parent = nullptr);
    ~DisplaySettingsPane() override;

    // A display's own notch style: none follows the app's design.
    std::optional<NotchDesign> style(std::uint32_t id) const;
    void setStyle(std::uint32_t id, std::optional<NotchDesign> design);

    // Reads the connected displays again (what a change of the screens does).
    void reloadScreens();

    struct DisplayRow {
        std::uint32_t id = 0;
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        QLabel* summary = nullptr;
        QLabel* check = nullptr;
        QWidget* styleRow = nullptr;
        QComboBox* stylePicker = nullptr;
    };
    const std::vector<DisplayRow>& displayRows() const { return m_rows; }
    QButtonGroup* modeGroup() const { return m_modes; }
    QLabel* fullScreenFooter() const { return m_fullScreenFooter; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();

    AppSettings& m_settings;
    std::unique_ptr<Screens> m_ownScreens;
    Screens& m_screens;
    ConnectedScreens m_connected;
    std::vector<ListedScreen> m_listed;
    std::vector<DisplayRow> m_rows;
    QButtonGroup* m_modes = nullptr;
    QWidget* m_displayList = nullptr;
    QVBoxLayout* m_displayLayout = nullptr;
    QLabel* m_fullScreenFooter = nullptr;
};

} // namespace velmora
