#pragma once

#include "platform/AppWindows.h"
#include "platform/SharingService.h"

#include <vector>

namespace velmora::test {

// The app's windows as a test lays them out (show and hide a picker window).
class FakeAppWindows final : public AppWindows {
public:
    std::vector<AppWindowInfo> list;
    std::vector<AppWindowInfo> windows() const override { return list; }
    void showPicker() { list = {{"NotchPanel", true}, {"SHKSharingWindow", true}}; }
    void hidePicker() { list = {{"NotchPanel", true}, {"SHKSharingWindow", false}}; }
};

// An AirDrop service that records what it was asked to send; tests report the outcome
// through the callbacks the session installed.
class FakeSharingService final : public SharingService {
public:
    bool canSend = true;
    std::vector<QList<QUrl>>* performed = nullptr;
    bool canPerform(const QList<QUrl>&) const override { return canSend; }
    void perform(const QList<QUrl>& items) override {
        if (performed) performed->push_back(items);
    }
};

class FakeSharingServices final : public SharingServices {
public:
    bool available = true;
    bool canSend = true;
    std::vector<QList<QUrl>> performed;
    // The services made so far, to report outcomes through.
    std::vector<FakeSharingService*> made;

    bool shareable = true;
    // The share pickers shown, with their files.
    std::vector<QList<QUrl>> shared;

    bool offersAirDrop() const override { return available; }
    bool offersSharePicker() const override { return shareable; }
    void showSharePicker(const QList<QUrl>& items, QPoint) override { shared.push_back(items); }
    // Tells the store that what is offered changed.
    void change() {
        if (onChanged) onChanged();
    }

    std::unique_ptr<SharingService> makeAirDrop() override {
        if (!available) return nullptr;
        auto service = std::make_unique<FakeSharingService>();
        service->canSend = canSend;
        service->performed = &performed;
        made.push_back(service.get());
        return service;
    }
};

} // namespace velmora::test
