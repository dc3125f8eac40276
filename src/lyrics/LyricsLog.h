#pragma once

#include <QLoggingCategory>

namespace velmora {

// The lyrics feature logs only what it rejects: answers of the service and cache files
// that cannot be used.
Q_DECLARE_LOGGING_CATEGORY(lcLyrics)

} // namespace velmora
