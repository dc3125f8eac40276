// The account the app runs as.
#pragma once

#include <QString>

namespace velmora {

// The user's full name as the system keeps it; empty when it has none.
QString fullUserName();

} // namespace velmora
