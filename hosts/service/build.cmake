# The daemon ZelmoraC: a thin main over the client library and the service
# host, plus the packaging rules (installed programs, systemd unit, .deb).

# The unit text that /INSTALL writes, compiled in from the same template the
# package's unit is made from.
set(zelmora_unit_template ${CMAKE_SOURCE_DIR}/packaging/TumelZelmoraC.service.in)
set(zelmora_unit_header ${CMAKE_BINARY_DIR}/generated/hosts/service/service_unit_template.h)
file(READ ${zelmora_unit_template} zelmora_unit_text)
# file(CONFIGURE) would fill the template's own placeholder; keep it.
string(REPLACE "@EXEC_START@" "@zelmora_exec_placeholder@" zelmora_unit_text "${zelmora_unit_text}")
set(zelmora_exec_placeholder "@EXEC_START@")
file(CONFIGURE OUTPUT ${zelmora_unit_header} CONTENT
"// Generated from packaging/TumelZelmoraC.service.in; do not edit.
#pragma once
namespace zelmora {
inline constexpr const char* kServiceUnitTemplate = R\"unit(${zelmora_unit_text})unit\";
}  // namespace zelmora
" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zelmora_unit_template})

file(GLOB zelmora_service_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/hosts/service/*.cpp)
list(FILTER zelmora_service_sources EXCLUDE REGEX "(_test|/shipped_main)\\.cpp$")
add_library(zelmora_service_host STATIC ${zelmora_service_sources})
target_link_libraries(zelmora_service_host PUBLIC zelmora)
target_compile_definitions(zelmora_service_host PRIVATE ZELMORA_VERSION="${PROJECT_VERSION}")

add_executable(ZelmoraC ${CMAKE_SOURCE_DIR}/hosts/service/shipped_main.cpp)
target_link_libraries(ZelmoraC PRIVATE zelmora_service_host)

# The tests' build of the daemon: the same main, given the places and limits
# the process tests set in its environment (testing/test_options.h). Named
# ZelmoraC like the program, in a folder of its own; never installed.
add_library(zelmora_service_test_options STATIC
  ${CMAKE_SOURCE_DIR}/hosts/service/testing/test_options.cpp)
target_link_libraries(zelmora_service_test_options PUBLIC zelmora_service_host)
add_executable(ZelmoraC_test_build ${CMAKE_SOURCE_DIR}/hosts/service/testing/test_build_main.cpp)
target_link_libraries(ZelmoraC_test_build PRIVATE zelmora_service_test_options)
set_target_properties(ZelmoraC_test_build PROPERTIES OUTPUT_NAME ZelmoraC
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-programs)

file(GLOB zelmora_service_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/hosts/service/*_test.cpp)
if(zelmora_service_tests)
  zelmora_add_test_suite(service_tests SOURCES ${zelmora_service_tests}
    LIBS zelmora_service_test_options)
endif()

# Process-level tests of the daemon: against the reference sync server, with
# signals, the readiness socket and the installation switches (the tests'
# build: they shorten the stop's deadline and redirect /INSTALL).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(TARGET zelmora-sync-server)
  add_test(NAME daemon_process_tests
    COMMAND ${Python3_EXECUTABLE} daemon_process_test.py
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/hosts/service)
  set_tests_properties(daemon_process_tests PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC_test_build>;ZELMORA_SYNC_SERVER=$<TARGET_FILE:zelmora-sync-server>;ZELMORA_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
endif()

# The example alerting rules shipped with the package: valid, and raising
# what they promise on a fleet's series (promtool, from the Debian package
# prometheus; skipped where it is missing).
find_program(ZELMORA_PROMTOOL promtool)
if(ZELMORA_PROMTOOL)
  add_test(NAME alert_rules_check
    COMMAND ${ZELMORA_PROMTOOL} check rules zelmora-alerts.yml
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/packaging)
  add_test(NAME alert_rules_test
    COMMAND ${ZELMORA_PROMTOOL} test rules zelmora-alerts_test.yml
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/packaging)
endif()

# ZelmoraC --once: its exit statuses and its run lock against the daemon.
if(TARGET zelmora-sync-server)
  add_test(NAME once_process_tests
    COMMAND ${Python3_EXECUTABLE} once_process_test.py
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/hosts/service)
  set_tests_properties(once_process_tests PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>;ZELMORA_SYNC_SERVER=$<TARGET_FILE:zelmora-sync-server>")
endif()

# Packaging needs both programs and the sync server, whose folders come later:
# read it once every folder's rules are in.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/packaging/packaging.cmake)
# /metrics and /status.json read by Prometheus' own tools (the Debian package
# prometheus); skipped where they are not installed.
if(TARGET zelmora-sync-server)
  add_test(NAME metrics_prometheus_tests
    COMMAND ${Python3_EXECUTABLE} metrics_process_test.py
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/hosts/service)
  set_tests_properties(metrics_prometheus_tests PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>;ZELMORA_SYNC_SERVER=$<TARGET_FILE:zelmora-sync-server>")
endif()
