#include "platform/linux/LinuxAppWindows.h"

#include <QApplication>
#include <QWidget>

namespace velmora {

std::vector<AppWindowInfo> LinuxAppWindows::windows() const {
    std::vector<AppWindowInfo> list;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        // The class's own name, without the namespaces around it.
        const QString name = QString::fromLatin1(widget->metaObject()->className());
        list.push_back({name.section(QStringLiteral("::"), -1), widget->isVisible()});
    }
    return list;
}

} // namespace velmora
