#include "platform/linux/LinuxAppWindows.h"

#include <QApplication>
#include <QWidget>

namespace velmora {

std::vector<AppWindowInfo> LinuxAppWindows::windows() const {
    std::vector<AppWindowInfo> list;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        list.push_back(
            {QString::fromLatin1(widget->metaObject()->className()), widget->isVisible()});
    return list;
}

} // namespace velmora
