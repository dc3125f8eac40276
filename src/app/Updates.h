// The glue to a software-update framework. Linux desktops update the app through their
// package manager, so there is no updater controller here: the app never checks for
// updates itself, the menu has no "Check for Updates…" item and the automatic-check
// switch reads off and ignores writes.
#pragma once

namespace velmora {

class Updates final {
public:
    Updates() = default;
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    bool hasController() const { return false; }
    bool checksAutomatically() const { return false; }
    void setChecksAutomatically(bool) {}
};

} // namespace velmora
