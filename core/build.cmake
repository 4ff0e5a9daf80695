# The host of the browser test: the client module and its web administration
# in a program of its own, not part of the library.
add_executable(zelmora_web_test_host ${CMAKE_SOURCE_DIR}/core/admin/test_host_main.cpp)
target_link_libraries(zelmora_web_test_host PRIVATE zelmora)

# The browser test: headless Chromium driven by playwright-core (installed by
# scripts/test.sh with npm). Skipped, with a message, where there is no
# Chromium.
find_program(ZELMORA_NODE node)
if(ZELMORA_NODE)
  add_test(NAME web_browser_test
    COMMAND ${ZELMORA_NODE} ${CMAKE_SOURCE_DIR}/web/browser-test/browser_test.js
            $<TARGET_FILE:zelmora_web_test_host> ${CMAKE_BINARY_DIR}/test-artifacts
            $<TARGET_FILE:zelmora-sync-server>)
  set_tests_properties(web_browser_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()

# /metrics and /status.json name the version the programs were built as.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/core/admin/status_report.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS ZELMORA_VERSION="${PROJECT_VERSION}")
