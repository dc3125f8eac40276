// The icon theme that file and application icons come from. Qt takes the theme the
// desktop names; where none is named (a plain window-manager session without
// XDG_CURRENT_DESKTOP) it stays on "hicolor", which holds almost no file-type icons, and
// shelf tiles would show the style's blank page for every file.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The folders icon themes are installed in: Qt's own list, ~/.icons and the icons folder of
// each XDG data folder.
QStringList iconThemeFolders();

// When the desktop named no theme (Qt's is empty or "hicolor"), uses an installed full
// theme from `folders`: Adwaita when it is there, else the first by name whose index
// lists icon folders (cursor themes list none). A folder Qt does not search yet is added to
// its search paths. Answers the theme in use afterwards.
QString useInstalledIconTheme(const QStringList& folders = iconThemeFolders());

} // namespace velmora
