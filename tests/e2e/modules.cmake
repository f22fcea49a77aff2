# End-to-end checks of the shell's built-in modules (modules_e2e.py). The notification scenario
# runs a stand-in of the desktop's notification service on a private session bus, so these run
# where there is one: Linux.
if(APPLE)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS DBus)
add_executable(kivo_e2e_notifications ${CMAKE_CURRENT_LIST_DIR}/notifications/stand_in_notifications.cpp)
set_target_properties(kivo_e2e_notifications PROPERTIES AUTOMOC ON)
target_link_libraries(kivo_e2e_notifications PRIVATE Qt6::DBus)

foreach(scenario single_instance single_instance_private launch_link window_state popups opener
    notifications module_grants scripts_during_load listener_lifetime hooks_before_images)
  add_test(NAME e2e_modules_${scenario}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/modules_e2e.py
      --client ${KIVO_E2E_CLIENT} --port ${KIVO_E2E_PORT} --artifacts ${KIVO_E2E_ARTIFACTS}
      --notifications $<TARGET_FILE:kivo_e2e_notifications> ${scenario})
  set_tests_properties(e2e_modules_${scenario} PROPERTIES
    LABELS e2e TIMEOUT 240 RESOURCE_LOCK kivo_e2e_service)
endforeach()
