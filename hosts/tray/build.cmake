# The tray program ZelmoraC9x: the only program that links Qt.
if(ZELMORA_BUILD_TRAY)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(ZelmoraC9x
    ${CMAKE_SOURCE_DIR}/hosts/tray/main.cpp
    ${CMAKE_SOURCE_DIR}/hosts/tray/fmu_main_c.cpp
    ${CMAKE_SOURCE_DIR}/hosts/tray/fmu_main_c.h
    ${CMAKE_SOURCE_DIR}/hosts/tray/tray_application.cpp
    ${CMAKE_SOURCE_DIR}/hosts/tray/tray.qrc)
  set_target_properties(ZelmoraC9x PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(ZelmoraC9x PRIVATE zelmora Qt6::Widgets)
target_compile_definitions(ZelmoraC9x PRIVATE ZELMORA_VERSION="${PROJECT_VERSION}")

  # Under Xvfb with trayer as the notification area: the icon, its menu,
  # Configure (double click), Quit, and the start-up error box.
  if(TARGET zelmora-sync-server)
    add_test(NAME tray_display_tests
      COMMAND ${Python3_EXECUTABLE} tray_display_test.py
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/hosts/tray)
    set_tests_properties(tray_display_tests PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};ZELMORA_TRAY=$<TARGET_FILE:ZelmoraC9x>;ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>;ZELMORA_SYNC_SERVER=$<TARGET_FILE:zelmora-sync-server>;ZELMORA_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
  endif()
endif()
