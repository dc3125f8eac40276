# Native libraries beyond Qt, found through pkg-config. Each one becomes an
# imported target that src/ links; add a line here when a service needs one.
set(VELMORA_PKG_MODULES)
macro(velmora_pkg name module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${module})
  list(APPEND VELMORA_PKG_MODULES PkgConfig::${name})
endmacro()
# A library whose headers are used but which the code loads itself when first needed
# (dlopen): nothing of it is loaded at start. A test that calls it links PkgConfig::<name>.
macro(velmora_pkg_headers name module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${module})
  add_library(velmora_${name}_headers INTERFACE)
  target_include_directories(velmora_${name}_headers SYSTEM INTERFACE ${${name}_INCLUDE_DIRS})
  target_compile_options(velmora_${name}_headers INTERFACE ${${name}_CFLAGS_OTHER})
  list(APPEND VELMORA_PKG_MODULES velmora_${name}_headers)
endmacro()
velmora_pkg_headers(CANBERRA libcanberra)
velmora_pkg(XCB xcb)
velmora_pkg(XCB_EWMH xcb-ewmh)
velmora_pkg(XCB_RANDR xcb-randr)
velmora_pkg(ICU_I18N icu-i18n)
velmora_pkg(ICU_UC icu-uc)
# The shelf loads libarchive with its first zip.
velmora_pkg_headers(ARCHIVE libarchive)
velmora_pkg(PULSE libpulse)
velmora_pkg_headers(FFTW3F fftw3f)
# The calendar store loads libecal on its first call to the calendar server, the
# calendar app GIO when first asked for. GLib is linked: Qt's event loop runs on it.
velmora_pkg_headers(ECAL libecal-2.0)
velmora_pkg_headers(GIO gio-unix-2.0)
velmora_pkg(GLIB glib-2.0)
velmora_pkg(XCB_XTEST xcb-xtest)
velmora_pkg(XCB_XINPUT xcb-xinput)
velmora_pkg(XCB_KEYSYMS xcb-keysyms)
find_package(nlohmann_json 3.10 REQUIRED)
list(APPEND VELMORA_PKG_MODULES nlohmann_json::nlohmann_json)
velmora_pkg(XCB_SHAPE xcb-shape)
velmora_pkg(XCB_XFIXES xcb-xfixes)
