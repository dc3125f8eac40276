#pragma once

#include "platform/PanelWindows.h"

#include <QWindow>

#include <map>
#include <optional>
#include <vector>

namespace velmora::test {

// Records what the notch asks of its windows.
class FakePanelWindows final : public PanelWindows {
public:
    int prepared = 0;
    int inputWrites = 0;
    std::map<const QWindow*, QRegion> input;
    std::map<const QWindow*, bool> focus;
    // Each setting of the focus, in order, for each window.
    std::map<const QWindow*, std::vector<bool>> focusChanges;
    std::map<const QWindow*, std::vector<bool>> focusChangesByClick; // each change's byClick
    // The times of the clicks that took the keyboard, for each window.
    std::map<const QWindow*, std::vector<unsigned long>> keyboardTaken;
    std::map<const QWindow*, bool> overFullScreen;
    bool compositing = true;
    // Whether the window system takes a visible shape in device pixels; what it was given.
    bool offersVisibleRegion = true;
    int visibleWrites = 0;
    std::map<const QWindow*, std::optional<QRegion>> visible;

    void prepare(QWindow&) override { ++prepared; }
    void setInputRegion(QWindow& window, const QRegion& region) override {
        ++inputWrites;
        input[&window] = region;
    }
    void setTakesFocus(QWindow& window, bool takesFocus, bool byClick) override {
        focus[&window] = takesFocus;
        focusChanges[&window].push_back(takesFocus);
        focusChangesByClick[&window].push_back(byClick);
    }
    void takeKeyboard(QWindow& window, unsigned long time) override {
        keyboardTaken[&window].push_back(time);
    }
    // The keyboard is where the panel last asked for it, unless another window took it.
    bool keyboardTakenElsewhere = false;
    bool hasKeyboard(QWindow& window) const override {
        const auto asked = focus.find(&window);
        return !keyboardTakenElsewhere && asked != focus.end() && asked->second;
    }
    void setOverFullScreen(QWindow& window, bool over) override { overFullScreen[&window] = over; }
    bool isCompositing() const override { return compositing; }
    bool setVisibleRegion(QWindow& window, const std::optional<QRegion>& devicePixels) override {
        if (!offersVisibleRegion) return false;
        ++visibleWrites;
        visible[&window] = devicePixels;
        return true;
    }
};

} // namespace velmora::test
