/*
 * Resolves a library's functions into the caller's pointers, stopping at the first failure. The
 * second form builds on the first and turns its text into a warning and a bool.
 */
#include "core/LoadedLibrary.h"

#include <dlfcn.h>

namespace velmora {

QString loadLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols) {
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) return QString::fromLocal8Bit(::dlerror());
    for (const LibrarySymbol& symbol : symbols) {
        *symbol.pointer = ::dlsym(library, symbol.name);
        // Pointers filled before the missing symbol stay set, so only an empty result means all
        // are usable.
        if (!*symbol.pointer)
            return QStringLiteral("%1 lacks %2").arg(QString::fromLatin1(soname),
                                                     QString::fromLatin1(symbol.name));
    }
    return {};
}

bool loadLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols,
                 const QLoggingCategory& category, const char* unavailable) {
    const QString failure = loadLibrary(soname, symbols);
    if (!failure.isEmpty())
        qCWarning(category, "%s: %s", unavailable, qUtf8Printable(failure));
    return failure.isEmpty();
}

} // namespace velmora
