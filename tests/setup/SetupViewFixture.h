// A setup shown offscreen on manual time: the model's services with the system's answers
// faked, the views' services, a scene to put the views in, and pixel probes.
#pragma once

#include "SetupFixture.h"
#include "agents/AgentViewFixture.h"
#include "notch/SetupModel.h"
#include "platform/TrayHost.h"
#include "setup/SetupSteps.h"
#include "setup/SetupView.h"

#include <QGraphicsScene>

#include <memory>

namespace velmora::test {

class SetupViewTest : public SetupServices {
protected:
    std::shared_ptr<SetupModel> makeModel(SetupModel::Step step, QString name = "Ada") {
        return std::make_shared<SetupModel>(step, std::move(name), true, SetupModel::Agents{},
                                            settings, launchAtLogin, calendar, access,
                                            [this] { ++finished; });
    }
    // Lets observers run and the animations settle.
    void settle(double seconds = 1.5) {
        processPostedEvents();
        time.advance(seconds);
        processPostedEvents();
    }
    QImage shot(const QString& name, const QRectF& rect) { return render(scene, rect, name); }

    AgentViewParts parts{time};
    SetupAccess access{accessibility, calendarStore, bluetooth, urlOpener};
    // The desktop's tray: one shows the icon unless a test takes it away.
    struct ShownTray : TrayHost {
        ShownTray() { isAvailable.set(true); }
    } tray;
    SetupViewServices services{parts.accessibility, parts.animations, time.scheduler, time.clock,
                               urlOpener,           parts.locator,    parts.appIcons,
                               tray};
    QGraphicsScene scene{0, 0, 520, 340};
    int finished = 0;
};

// Dark pixels of the notch, and the stage's violet-blue backdrop.
inline std::function<bool(QColor)> black() {
    return [](QColor c) { return c.red() < 20 && c.green() < 20 && c.blue() < 20; };
}
inline std::function<bool(QColor)> backdrop() {
    return [](QColor c) { return c.blue() > 110 && c.blue() > c.green() + 20; };
}

} // namespace velmora::test
