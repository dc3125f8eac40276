// Login items as the XDG autostart folder holds them: a desktop entry named after the
// app in ~/.config/autostart (under XDG_CONFIG_HOME). The desktop starts every entry
// there at login unless it is marked hidden or switched off (X-GNOME-Autostart-enabled).
#pragma once

#include "platform/LoginItems.h"

namespace velmora {

class XdgAutostart final : public LoginItems {
public:
    // `folder` defaults to the user's autostart folder, `executable` to this program.
    explicit XdgAutostart(QString folder = {}, QString executable = {});

    Status status() const override;
    std::optional<QString> registerApp() override;
    std::optional<QString> unregisterApp() override;

    QString entryPath() const;
    // The desktop entry's Exec value for a program path: quoted and escaped so that no
    // character of the path is read as a field code, a quote or a second argument.
    static QString execValue(const QString& program);
    // A desktop entry that starts `program`, with `lastLine` (a line of its own kind,
    // with its line feed) after the lines every entry of the app holds.
    static QString entryText(const QString& program, const QString& lastLine);

private:
    QString m_folder;
    QString m_executable;
};

} // namespace velmora
