# The tray program ZelmoraC9x: the only program that links Qt.
if(ZELMORA_BUILD_TRAY)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  # Everything but main, for the program and for the tests' build of it (an
  # object library, so that the embedded resources are linked in whole).
  add_library(zelmora_tray_host OBJECT
    ${CMAKE_SOURCE_DIR}/hosts/tray/tray_main.cpp
    ${CMAKE_SOURCE_DIR}/hosts/tray/fmu_main_c.cpp
    ${CMAKE_SOURCE_DIR}/hosts/tray/fmu_main_c.h
    ${CMAKE_SOURCE_DIR}/hosts/tray/tray_application.cpp
    ${CMAKE_SOURCE_DIR}/hosts/tray/tray.qrc)
  set_target_properties(zelmora_tray_host PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(zelmora_tray_host PUBLIC zelmora Qt6::Widgets)
  target_compile_definitions(zelmora_tray_host PRIVATE ZELMORA_VERSION="${PROJECT_VERSION}")
  add_executable(ZelmoraC9x ${CMAKE_SOURCE_DIR}/hosts/tray/shipped_main.cpp)
  target_link_libraries(ZelmoraC9x PRIVATE zelmora_tray_host)

  # The tests' build: the same main, given what the display tests set in its
  # environment (testing/test_build_main.cpp); named like the program, in a
  # folder of its own, never installed.
  add_executable(ZelmoraC9x_test_build ${CMAKE_SOURCE_DIR}/hosts/tray/testing/test_build_main.cpp)
  target_link_libraries(ZelmoraC9x_test_build PRIVATE zelmora_tray_host)
  set_target_properties(ZelmoraC9x_test_build PROPERTIES OUTPUT_NAME ZelmoraC9x
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-programs)

  # Under Xvfb with trayer as the notification area: the icon, its menu,
  # Configure (double click), Quit, and the start-up error box.
  if(TARGET zelmora-sync-server)
    add_test(NAME tray_display_tests
      COMMAND ${Python3_EXECUTABLE} tray_display_test.py
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/hosts/tray)
    set_tests_properties(tray_display_tests PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};ZELMORA_TRAY=$<TARGET_FILE:ZelmoraC9x_test_build>;ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>;ZELMORA_SYNC_SERVER=$<TARGET_FILE:zelmora-sync-server>;ZELMORA_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
  endif()
endif()
