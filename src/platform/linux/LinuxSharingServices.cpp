#include "platform/linux/LinuxSharingServices.h"

namespace velmora {

namespace {

class UnavailableAirDrop final : public SharingService {
public:
    bool canPerform(const QList<QUrl>&) const override { return false; }
    void perform(const QList<QUrl>&) override {
        if (onDidFail) onDidFail();
    }
};

} // namespace

std::unique_ptr<SharingService> LinuxSharingServices::makeAirDrop() {
    return std::make_unique<UnavailableAirDrop>();
}

} // namespace velmora
