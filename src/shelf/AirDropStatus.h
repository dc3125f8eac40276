// Where a sending of shelf items to a nearby device stands: the notch model keeps it and
// the shelf's views show it.
#pragma once

namespace velmora::shelf {

enum class AirDropStatus { waiting, sent };

} // namespace velmora::shelf
