# DEFAULT_WINDOW_ICON is decoded from icons/32x32.png while the client is built, so the running
# program never reads or decodes an image file for it.
find_package(PNG REQUIRED)
add_executable(kivo_png_to_rgba tools/png_to_rgba.cpp)
target_link_libraries(kivo_png_to_rgba PRIVATE PNG::PNG)

set(KIVO_ICON_PNG ${CMAKE_SOURCE_DIR}/icons/32x32.png)
set(KIVO_ICON_INC ${KIVO_GENERATED_DIR}/kivo/default_window_icon_pixels.inc)
add_custom_command(
  OUTPUT ${KIVO_ICON_INC}
  COMMAND kivo_png_to_rgba ${KIVO_ICON_PNG} ${KIVO_ICON_INC}
  DEPENDS kivo_png_to_rgba ${KIVO_ICON_PNG}
  COMMENT "Decoding the default window icon"
  VERBATIM)
add_custom_target(kivo_generated DEPENDS ${KIVO_ICON_INC})
set(KIVO_ICON_SOURCES ${KIVO_ICON_INC})
set_source_files_properties(${KIVO_ICON_INC} PROPERTIES HEADER_FILE_ONLY ON GENERATED ON)
