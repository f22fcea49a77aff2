# Declares the application, and its deep-link scheme, to the operating system: the Info.plist of
# the macOS bundle, and on Linux a desktop entry (with the icon it names) that `cmake --install`
# puts where the desktop looks for applications. The scheme must match the "deep-link" module
# settings the application is built with; both come from cmake/configuration.cmake.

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
  # Every size in icons/, each in the hicolor theme's folder for it: NxN.png in NxN/apps, the
  # double-density NxN@2x.png in NxN@2/apps.
  file(GLOB icons CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/icons/*.png)
  foreach(icon IN LISTS icons)
    get_filename_component(icon_name ${icon} NAME)
    if(NOT icon_name MATCHES "^([0-9]+x[0-9]+)(@([0-9]+)x)?\\.png$")
      message(FATAL_ERROR "icons/${icon_name} is not named after its size (NxN.png or NxN@2x.png)")
    endif()
    set(icon_size ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_3)
      string(APPEND icon_size "@${CMAKE_MATCH_3}")
    endif()
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon_size}/apps
      RENAME ${KIVO_IDENTIFIER}.png)
  endforeach()
endif()
