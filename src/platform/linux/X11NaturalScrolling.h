// The natural-scrolling setting of X11 pointing devices, as libinput's X driver keeps it:
// the device property "libinput Natural Scrolling Enabled" (XInput 2). Devices driven
// otherwise have no such property and give no answer.
//
// Each device's setting is read once and kept; the reader follows property changes and
// devices coming and going on a connection of its own, opened on the first question and
// watched on the main loop.
#pragma once

#include "platform/NaturalScrolling.h"

#include <QObject>
#include <QString>

#include <memory>

namespace velmora {

class X11NaturalScrolling final : public QObject, public NaturalScrolling {
    Q_OBJECT
public:
    // `display` as for xcb_connect; empty for $DISPLAY.
    explicit X11NaturalScrolling(const QString& display = {});
    ~X11NaturalScrolling() override;

    std::optional<bool> isNatural(qint64 device) override;

    // The property's name.
    static constexpr const char* propertyName = "libinput Natural Scrolling Enabled";

private:
    void readEvents();
    struct Private;
    std::unique_ptr<Private> d;
    QString m_display;
    bool m_tried = false;
};

} // namespace velmora
