#pragma once

#include "platform/SharingService.h"

namespace velmora {

// Linux has no AirDrop: the service it gives can never send, so every send ends at
// once as not sent.
class LinuxSharingServices final : public SharingServices {
public:
    std::unique_ptr<SharingService> makeAirDrop() override;
};

} // namespace velmora
