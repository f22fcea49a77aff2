# Deployment values, fixed when the client is built. The defaults are the production values;
# the end-to-end tests and scripts/run build the client against a local stand-in service.
#
# The values reach the program through one generated source file (configuration/build_config.cpp.in,
# declared in src/config/build_config.h), compiled into an object library of its own by
# kivo_add_build_values. The core and the shell are compiled once; each build of the program links
# one set of values, so a variant with other values costs one small compile and a link.

set(KIVO_SERVICE_ORIGIN "https://kivoapp.example" CACHE STRING
  "Origin of the service whose web app the client shows (scheme https, no path)")
set(KIVO_IDENTIFIER "example.kivoapp.desktop" CACHE STRING "Reverse-domain application identifier")
set(KIVO_RELEASE_PUBKEY_FILE "${CMAKE_SOURCE_DIR}/configuration/release.pub" CACHE FILEPATH
  "minisign public key that every downloaded release must be signed with")
set(KIVO_AUTH_DOMAIN "firebaseapp.com" CACHE STRING
  "Sign-in provider's auth domain; each project's sign-in pages live on a subdomain of it")
set(KIVO_GOOGLE_SIGNIN_HOST "accounts.google.com" CACHE STRING "Google account sign-in host")
set(KIVO_APPLE_ID_HOST "appleid.apple.com" CACHE STRING "Apple ID account host")
set(KIVO_APPLE_AUTH_HOST "idmsa.apple.com" CACHE STRING "Apple ID authentication service host")
set(KIVO_MUSIC_HOST "spotify.com" CACHE STRING "Music service host (it and its subdomains are allowed)")
set(KIVO_STEAM_CDN_HOST "cdn.akamai.steamstatic.com" CACHE STRING "Host of the Steam store images")
set(KIVO_EPIC_LAUNCHER_SCHEME "com.epicgames.launcher" CACHE STRING "URL scheme of the Epic Games Launcher")
set(KIVO_UPDATE_FIRST_DELAY_SECONDS "20" CACHE STRING "Seconds before the first update attempt")
set(KIVO_EXTRA_CA_CERT "" CACHE FILEPATH
  "One extra trusted CA certificate (PEM) for the updater; empty in production builds")

# What the application calls itself and declares to the operating system: its name, the scheme of
# its own links, and the values of its bundle, disk image and Linux package. They are not build
# settings: the program's settings (AppSettings) and the packaging files (Info.plist, the desktop
# entry) both take them from here, so they cannot drift apart.
set(KIVO_PRODUCT_NAME "Kivo")
set(KIVO_DEEP_LINK_SCHEME "kivo")
set(KIVO_LINUX_PACKAGE_RELEASE "1")
# The program needs 10.15; a bundle that declared less would let older systems start it and fail.
set(KIVO_MACOS_MINIMUM_SYSTEM_VERSION "10.15")
set(KIVO_SECONDARY_MINIMUM_SYSTEM_VERSION "15.0")
set(KIVO_DMG_WINDOW_WIDTH 660)
set(KIVO_DMG_WINDOW_HEIGHT 400)
set(KIVO_DMG_APP_X 180)
set(KIVO_DMG_APP_Y 170)
set(KIVO_DMG_APPLICATIONS_LINK_X 480)
set(KIVO_DMG_APPLICATIONS_LINK_Y 170)

# Empty in production: the version is the project's. A test build of a newer release names one.
set(KIVO_VERSION_OVERRIDE "" CACHE STRING
  "Version to build instead of the project's (semantic version); empty in production builds")
if(KIVO_VERSION_OVERRIDE STREQUAL "")
  set(KIVO_VERSION "${PROJECT_VERSION}")
elseif(KIVO_VERSION_OVERRIDE MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  set(KIVO_VERSION "${KIVO_VERSION_OVERRIDE}")
else()
  message(FATAL_ERROR "KIVO_VERSION_OVERRIDE must be MAJOR.MINOR.PATCH, got '${KIVO_VERSION_OVERRIDE}'")
endif()

# kivo_add_build_values(<name> [SERVICE_ORIGIN <origin>] [RELEASE_PUBKEY_FILE <file>]
#                       [EXTRA_CA_CERT <file>] [UPDATE_FIRST_DELAY_SECONDS <n>] [VERSION <version>])
#
# An object library <name> defining the deployment values, for a program or test to link beside
# kivo_core. A value not given is this build's (the cache variables above).
function(kivo_add_build_values name)
  set(settings SERVICE_ORIGIN RELEASE_PUBKEY_FILE EXTRA_CA_CERT UPDATE_FIRST_DELAY_SECONDS VERSION)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${settings}" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kivo_add_build_values: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(setting IN LISTS settings)
    if(DEFINED arg_${setting})
      set(KIVO_${setting} "${arg_${setting}}")
    endif()
  endforeach()

  if(NOT KIVO_SERVICE_ORIGIN MATCHES "^https://([^/:]+)(:[0-9]+)?$")
    message(FATAL_ERROR "KIVO_SERVICE_ORIGIN must be https://host[:port], got '${KIVO_SERVICE_ORIGIN}'")
  endif()
  set(KIVO_SERVICE_HOST "${CMAKE_MATCH_1}")
  set(KIVO_SERVICE_WWW_HOST "www.${KIVO_SERVICE_HOST}")
  if(NOT KIVO_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
    message(FATAL_ERROR "the version must be MAJOR.MINOR.PATCH, got '${KIVO_VERSION}'")
  endif()
  if(NOT KIVO_UPDATE_FIRST_DELAY_SECONDS MATCHES "^[0-9]+$")
    message(FATAL_ERROR
      "KIVO_UPDATE_FIRST_DELAY_SECONDS must be a number of seconds, got '${KIVO_UPDATE_FIRST_DELAY_SECONDS}'")
  endif()

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KIVO_RELEASE_PUBKEY_FILE}")
  # The settings carry the key as the base64 of the whole public-key file (comment and key line).
  execute_process(COMMAND base64 -w0 "${KIVO_RELEASE_PUBKEY_FILE}"
    OUTPUT_VARIABLE KIVO_RELEASE_PUBKEY_BASE64 RESULT_VARIABLE b64_rc)
  if(NOT b64_rc EQUAL 0)
    message(FATAL_ERROR "cannot read ${KIVO_RELEASE_PUBKEY_FILE}")
  endif()

  set(source ${KIVO_GENERATED_DIR}/${name}/build_config.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/configuration/build_config.cpp.in ${source} @ONLY)
  add_library(${name} OBJECT ${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()
