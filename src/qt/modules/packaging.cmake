# Declares the application, and its deep-link scheme, to the operating system: the Info.plist of
# the macOS bundle, and on Linux a desktop entry (with the icon it names) that `cmake --install`
# puts where the desktop looks for applications. The scheme must match the "deep-link" module
# settings the application is built with.
set(KIVO_PRODUCT_NAME "Kivo")
set(KIVO_DEEP_LINK_SCHEME "kivo")
include(GNUInstallDirs)

if(APPLE)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${CMAKE_CURRENT_BINARY_DIR}/Info.plist @ONLY)
  set_target_properties(kivo PROPERTIES MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)
  target_sources(kivo PRIVATE ${CMAKE_SOURCE_DIR}/icons/icon.icns)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/icons/icon.icns PROPERTIES
    MACOSX_PACKAGE_LOCATION Resources)
else()
  # Named after the identifier, which the notifications name as their desktop entry. The
  # program's path is known only at install time (the prefix may be given then), so the entry is
  # written in two steps: everything else now, the path when it is installed.
  set(KIVO_EXEC "@KIVO_EXEC@")
  set(desktop_entry ${CMAKE_CURRENT_BINARY_DIR}/${KIVO_IDENTIFIER}.desktop)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/kivo.desktop.in ${desktop_entry}.in @ONLY)
  install(CODE "
    set(KIVO_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kivo\")
    configure_file(\"${desktop_entry}.in\" \"${desktop_entry}\" @ONLY)
  ")
  install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
    RENAME ${KIVO_IDENTIFIER}.png)
endif()
