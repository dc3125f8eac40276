// Which half of the open shelf page a drag of files is over; none (an empty optional)
// means neither.
#pragma once

namespace velmora {

enum class DropSide { shelf, airDrop };

} // namespace velmora
