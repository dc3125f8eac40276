// Writes a zip archive of one file or folder, which appears at the archive's top level
// under its own name (folders with all they hold; links stored as links).
#pragma once

#include <QString>

namespace velmora {

class ZipWriter {
public:
    // Blocking; any thread. False when anything could not be read or written (a partly
    // written archive is left for the caller to remove).
    static bool write(const QString& source, const QString& archive);
};

} // namespace velmora
