#include "platform/linux/XdgAutostart.h"

#include "core/AtomicFile.h"
#include "core/BoundedRead.h"
#include "platform/linux/DesktopEntryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace velmora {

namespace {

constexpr auto entryName = "com.tarrow.velmora.desktop";

} // namespace

XdgAutostart::XdgAutostart(QString folder, QString executable)
    : m_folder(folder.isEmpty()
                   ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/autostart")
                   : std::move(folder))
    , m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath()
                                        : std::move(executable)) {
    removeInterruptedWrites(entryPath());
}

QString XdgAutostart::entryPath() const {
    return m_folder + u'/' + QLatin1StringView(entryName);
}

LoginItems::Status XdgAutostart::status() const {
    const auto group = desktopEntryGroup(entryPath(), mebibyte);
    if (!group) return Status::notRegistered;
    // An entry the desktop will not start counts as none: "Hidden=true" is how the user
    // removes it in the desktop's settings, "X-GNOME-Autostart-enabled=false" how GNOME,
    // MATE and Cinnamon switch it off. Booleans as GLib reads them: "true"/"1", "false"/"0".
    for (const auto& [key, value] : *group) {
        if (key == u"Hidden" && (value == u"true" || value == u"1")) return Status::notRegistered;
        if (key == u"X-GNOME-Autostart-enabled" && (value == u"false" || value == u"0"))
            return Status::notRegistered;
    }
    return Status::enabled;
}

QString XdgAutostart::execValue(const QString& program) {
    // Inside a quoted argument, '"', '`', '$' and '\' take a backslash; a literal '%'
    // is written '%%'. The whole value is then a string value, whose own escape for
    // a backslash doubles every backslash again.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    QString value = u'"' + quoted + u'"';
    value.replace(u"\\"_qs, u"\\\\"_qs);
    // A line break would end the line, and the rest of the path would be read as a key of
    // its own: control characters take a string value's escapes.
    value.replace(u'\n', u"\\n"_qs).replace(u'\r', u"\\r"_qs).replace(u'\t', u"\\t"_qs);
    return value;
}

QString XdgAutostart::entryText(const QString& program, const QString& lastLine) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velmora\n"
                          "Comment=The notch at the top of each display\n"
                          "Exec=%1\n"
                          "Icon=com.tarrow.velmora\n"
                          "Terminal=false\n")
               .arg(execValue(program)) +
           lastLine;
}

std::optional<QString> XdgAutostart::registerApp() {
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("Couldn't create the folder “%1”.").arg(m_folder);
    const QString entry =
        entryText(m_executable, QStringLiteral("X-GNOME-Autostart-enabled=true\n"));
    if (auto written = writeFileAtomically(entryPath(), entry.toUtf8()); !written)
        return QStringLiteral("Couldn't write “%1”: %2").arg(entryPath(), written.error());
    return std::nullopt;
}

std::optional<QString> XdgAutostart::unregisterApp() {
    QFile file(entryPath());
    if (!file.exists()) return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Couldn't remove “%1”: %2").arg(entryPath(), file.errorString());
    return std::nullopt;
}

} // namespace velmora
