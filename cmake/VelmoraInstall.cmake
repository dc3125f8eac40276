# `cmake --install` puts the same files under a prefix as the app's own installer puts
# under ~/.local: the program and the now-playing adapter side by side in
# lib/velmora (the program finds the adapter beside itself), a launcher in bin, and a
# desktop entry in share/applications.
include(GNUInstallDirs)
set(VELMORA_INSTALL_FOLDER "${CMAKE_INSTALL_LIBDIR}/velmora")
install(TARGETS velmora velmora-nowplaying-adapter RUNTIME DESTINATION ${VELMORA_INSTALL_FOLDER})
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
