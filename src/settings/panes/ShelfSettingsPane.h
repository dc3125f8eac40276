// The Shelf pane: the way to the Pages pane and whether dragging files towards the
// notch opens it.
#pragma once

#include <QWidget>

namespace velmora {

class AppSettings;

class ShelfSettingsPane final : public QWidget {
    Q_OBJECT
public:
    explicit ShelfSettingsPane(AppSettings& settings, QWidget* parent = nullptr);
};

} // namespace velmora
