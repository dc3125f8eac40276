// Applications as the desktop knows them: a desktop entry named after the identifier
// (the name media players publish as their desktop entry), and its icon from the icon
// theme or from the absolute path the entry gives.
#pragma once

#include "platform/ApplicationIcons.h"

namespace velmora {

class DesktopEntryIcons final : public ApplicationIcons {
public:
    // Looks for "<identifier>.desktop" in the applications folders of the XDG data
    // directories. Identifiers come from other programs, so only plain names are looked
    // up: letters, digits, '.', '_' and '-', not starting with a dot or a dash.
    std::optional<QString> applicationPath(const QString& bundleIdentifier) override;
    // The "Icon" of the entry's [Desktop Entry] group.
    SharedImage icon(const QString& path) override;

    static DesktopEntryIcons& shared();
    static bool isPlainIdentifier(const QString& identifier);
    // The file of the themed icon `name` nearest `size` pixels, found through the themes'
    // index files alone; none when no theme has it.
    static std::optional<QString> themedIconFile(const QString& name, int size);

    // The edge of the square image made from a theme icon.
    static constexpr int iconSize = 128;
};

} // namespace velmora
