# Native libraries beyond Qt, found through pkg-config. Each one becomes an
# imported target that src/ links; add a line here when a service needs one.
set(VELMORA_PKG_MODULES)
macro(velmora_pkg name module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${module})
  list(APPEND VELMORA_PKG_MODULES PkgConfig::${name})
endmacro()
velmora_pkg(XCB xcb)
velmora_pkg(XCB_EWMH xcb-ewmh)
velmora_pkg(XCB_RANDR xcb-randr)
velmora_pkg(ICU_I18N icu-i18n)
velmora_pkg(ICU_UC icu-uc)
