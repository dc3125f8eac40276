# `cmake --install` puts the same files under a prefix as the app's own installer puts
# under ~/.local: the program, the now-playing adapter (and the stream program it runs), the web and 3-D modules side by side
# in lib/velmora (the program finds them beside itself), a launcher in bin, a desktop
# entry in share/applications and its icon in the hicolor theme.
include(GNUInstallDirs)
set(VELMORA_INSTALL_FOLDER "${CMAKE_INSTALL_LIBDIR}/velmora")
install(TARGETS velmora velmora-nowplaying-adapter velmora-nowplaying-stream velmora-pointer-watch RUNTIME DESTINATION ${VELMORA_INSTALL_FOLDER})
# The web module, found beside the program when it first fetches something.
install(TARGETS velmora-web LIBRARY DESTINATION ${VELMORA_INSTALL_FOLDER})
# The headphone card's 3-D module, found beside the program (built only with Qt Quick 3D).
if(TARGET velmora-product-scene)
  install(TARGETS velmora-product-scene LIBRARY DESTINATION ${VELMORA_INSTALL_FOLDER})
endif()
# The desktop entry's icon, drawn at build time (tools/app-icon).
install(FILES ${VELMORA_APP_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(CODE "
  set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${folder}\")
  file(REMOVE \"\${folder}/velmora\")
  file(CREATE_LINK \"../${VELMORA_INSTALL_FOLDER}/velmora\" \"\${folder}/velmora\" SYMBOLIC)
  message(STATUS \"Installing: \${folder}/velmora\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/com.tarrow.velmora.desktop\")
  file(WRITE \"\${entry}\" \"[Desktop Entry]\\nType=Application\\nName=Velmora\\nComment=The notch at the top of each display\\nExec=\\\"\${CMAKE_INSTALL_PREFIX}/${VELMORA_INSTALL_FOLDER}/velmora\\\"\\nIcon=com.tarrow.velmora\\nTerminal=false\\nCategories=Utility;\\n\")
  message(STATUS \"Installing: \${entry}\")
")
