// A row that other panes place among their settings: "Page in the open notch", with a
// link that selects the Pages pane of the settings window.
#pragma once

#include <QWidget>

class QPushButton;

namespace velmora {

class AppSettings;

class PagesLink final : public QWidget {
    Q_OBJECT
public:
    explicit PagesLink(AppSettings& settings, QWidget* parent = nullptr);

    QPushButton* button() const { return m_button; }

private:
    QPushButton* m_button = nullptr;
};

} // namespace velmora
