# Web administration: the resources of web/resources/ are embedded into the
# library at build time (the table of names is in embed_resources.cmake), so
# both programs carry them.
file(GLOB zelmora_web_resource_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/resources/*)
set(zelmora_web_resources_cpp ${CMAKE_BINARY_DIR}/generated/web/embedded_resources.cpp)
add_custom_command(
  OUTPUT ${zelmora_web_resources_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${zelmora_web_resources_cpp}
          -DRESOURCE_DIR=${CMAKE_SOURCE_DIR}/web/resources
          -P ${CMAKE_SOURCE_DIR}/web/embed_resources.cmake
  DEPENDS ${zelmora_web_resource_files} ${CMAKE_SOURCE_DIR}/web/embed_resources.cmake
  COMMENT "Embedding the web resources"
  VERBATIM)
target_sources(zelmora PRIVATE ${zelmora_web_resources_cpp})

# The test host of the browser test is a program of its own, not part of the
# library.
get_target_property(zelmora_current_sources zelmora SOURCES)
list(REMOVE_ITEM zelmora_current_sources ${CMAKE_SOURCE_DIR}/core/admin/test_host_main.cpp)
set_property(TARGET zelmora PROPERTY SOURCES ${zelmora_current_sources})
add_executable(zelmora_web_test_host ${CMAKE_SOURCE_DIR}/core/admin/test_host_main.cpp)
target_link_libraries(zelmora_web_test_host PRIVATE zelmora)

# The browser test: headless Chromium driven by playwright-core (installed by
# scripts/test.sh with npm). Skipped, with a message, where there is no
# Chromium.
find_program(ZELMORA_NODE node)
if(ZELMORA_NODE)
  add_test(NAME web_browser_test
    COMMAND ${ZELMORA_NODE} ${CMAKE_SOURCE_DIR}/web/browser-test/browser_test.js
            $<TARGET_FILE:zelmora_web_test_host> ${CMAKE_BINARY_DIR}/test-artifacts)
  set_tests_properties(web_browser_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endif()
