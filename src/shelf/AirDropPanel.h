// The open panel for choosing files to send with AirDrop: several items, files and
// folders alike.
#pragma once

#include <QFileDialog>

namespace velmora {

class AirDropPanel final : public QFileDialog {
    Q_OBJECT
public:
    AirDropPanel();

protected:
    // Qt's own dialog would open a chosen folder instead of taking it: take folders too.
    void accept() override;
};

} // namespace velmora
