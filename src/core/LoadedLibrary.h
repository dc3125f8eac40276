// Libraries that a feature loads the first time it is used (dlopen), so that nothing of
// them is in the memory of a process that never uses the feature. A caller declares one
// pointer per function, named like the function, and hands them to loadLibrary():
//
//   #define VELMORA_FOO_FUNCTIONS(F) F(foo_open) F(foo_close)
//   VELMORA_FOO_FUNCTIONS(VELMORA_LIBRARY_POINTER)
//   static const QString failure =
//       loadLibrary("libfoo.so.1", {VELMORA_FOO_FUNCTIONS(VELMORA_LIBRARY_SYMBOL)});
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <initializer_list>

#define VELMORA_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define VELMORA_LIBRARY_SYMBOL(name) velmora::LibrarySymbol{#name, reinterpret_cast<void**>(&name)},

namespace velmora {

struct LibrarySymbol {
    const char* name;
    void** pointer; // set to the symbol's address
};

// Opens `soname` (the ABI of the headers the caller was built with; it stays loaded) and
// sets every pointer to its symbol. Empty when all is there, else why not: the loader's
// error, or "<soname> lacks <symbol>".
QString loadLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols);
// The same, saying "<unavailable>: <why not>" as a warning in `category` when it fails;
// whether all is there.
bool loadLibrary(const char* soname, std::initializer_list<LibrarySymbol> symbols,
                 const QLoggingCategory& category, const char* unavailable);

} // namespace velmora
