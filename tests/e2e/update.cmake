# End-to-end checks of the self-update (update_e2e.py): the e2e client, installed in a temporary
# folder, is offered the next patch release by the stand-in service, signed with a test key.
#
# Both builds carry what only tests may: a minisign public key whose secret half lives in this build
# folder, the private CA the stand-in's certificates come from as the updater's one extra trusted
# authority, and a first update attempt a few seconds after start. KIVO_E2E_UPDATE_CLIENT_ARGS
# gives them to the e2e client; the release is a second build at the next version.
#
# Linux only: there the installation is the folder that holds the executable.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

find_program(KIVO_MINISIGN minisign REQUIRED)
find_program(KIVO_OPENSSL openssl REQUIRED)
include(GNUInstallDirs)

# Made once per build folder, when first configured; never in the source tree.
set(KIVO_E2E_UPDATE_KEYS ${CMAKE_CURRENT_BINARY_DIR}/update-keys)
file(MAKE_DIRECTORY ${KIVO_E2E_UPDATE_KEYS})
if(NOT EXISTS ${KIVO_E2E_UPDATE_KEYS}/release.pub OR NOT EXISTS ${KIVO_E2E_UPDATE_KEYS}/release.key)
  file(REMOVE ${KIVO_E2E_UPDATE_KEYS}/release.pub ${KIVO_E2E_UPDATE_KEYS}/release.key)
  execute_process(
    COMMAND ${KIVO_MINISIGN} -G -W -p ${KIVO_E2E_UPDATE_KEYS}/release.pub
      -s ${KIVO_E2E_UPDATE_KEYS}/release.key
    RESULT_VARIABLE _kivo_rc OUTPUT_QUIET ERROR_VARIABLE _kivo_error)
  if(NOT _kivo_rc EQUAL 0)
    message(FATAL_ERROR "cannot make the e2e release key: ${_kivo_error}")
  endif()
endif()
if(NOT EXISTS ${KIVO_E2E_UPDATE_KEYS}/ca.pem OR NOT EXISTS ${KIVO_E2E_UPDATE_KEYS}/ca.key)
  execute_process(
    COMMAND ${KIVO_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
      -keyout ${KIVO_E2E_UPDATE_KEYS}/ca.key -out ${KIVO_E2E_UPDATE_KEYS}/ca.pem -days 3650
      -subj "/CN=Kivo e2e update CA"
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    RESULT_VARIABLE _kivo_rc OUTPUT_QUIET ERROR_VARIABLE _kivo_error)
  if(NOT _kivo_rc EQUAL 0)
    message(FATAL_ERROR "cannot make the e2e CA: ${_kivo_error}")
  endif()
endif()

set(KIVO_E2E_UPDATE_CLIENT_ARGS
  -DKIVO_RELEASE_PUBKEY_FILE=${KIVO_E2E_UPDATE_KEYS}/release.pub
  -DKIVO_EXTRA_CA_CERT=${KIVO_E2E_UPDATE_KEYS}/ca.pem
  -DKIVO_UPDATE_FIRST_DELAY_SECONDS=3)

# The release: the next patch version, built as scripts/release builds one and installed into a
# folder of its own. The test packs and signs it.
math(EXPR _kivo_patch "${PROJECT_VERSION_PATCH} + 1")
set(KIVO_E2E_RELEASE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${_kivo_patch}")
set(KIVO_E2E_RELEASE_BUILD ${CMAKE_CURRENT_BINARY_DIR}/update-release)
set(KIVO_E2E_RELEASE_STAGE ${CMAKE_CURRENT_BINARY_DIR}/update-release-install)
ExternalProject_Add(kivo_e2e_update_release
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${KIVO_E2E_RELEASE_BUILD}
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    -DKIVO_SERVICE_ORIGIN=https://localhost:${KIVO_E2E_PORT}
    -DKIVO_BUILD_QT=ON -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_BENCH=OFF
    ${KIVO_E2E_UPDATE_CLIENT_ARGS}
    -DKIVO_VERSION_OVERRIDE=${KIVO_E2E_RELEASE_VERSION}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${KIVO_E2E_RELEASE_BUILD} --target kivo
  INSTALL_COMMAND ${CMAKE_COMMAND} --install ${KIVO_E2E_RELEASE_BUILD}
    --prefix ${KIVO_E2E_RELEASE_STAGE}
  BUILD_ALWAYS ON)

foreach(scenario installs_signed_release refuses_other_key refuses_unbound_releases)
  add_test(NAME e2e_update_${scenario}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/update_e2e.py
      --client ${KIVO_E2E_CLIENT} --port ${KIVO_E2E_PORT}
      --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
      --keys ${KIVO_E2E_UPDATE_KEYS}
      --installed-version ${PROJECT_VERSION}
      --release ${KIVO_E2E_RELEASE_STAGE}/${CMAKE_INSTALL_LIBDIR}/kivo
      --release-version ${KIVO_E2E_RELEASE_VERSION}
      ${scenario})
  set_tests_properties(e2e_update_${scenario} PROPERTIES
    LABELS e2e TIMEOUT 240 RESOURCE_LOCK kivo_e2e_service)
endforeach()
