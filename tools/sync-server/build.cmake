# The reference synchronisation server: a thin main over its own pieces
# (project lookup, task planning, sessions) and the shared library (XML,
# snapshot, date-time text, wire framing, sockets).
add_library(zelmora_sync_server STATIC
  ${CMAKE_SOURCE_DIR}/tools/sync-server/compact_tree.cpp
  ${CMAKE_SOURCE_DIR}/tools/sync-server/folder_scan.cpp
  ${CMAKE_SOURCE_DIR}/tools/sync-server/project_store.cpp
  ${CMAKE_SOURCE_DIR}/tools/sync-server/snapshot_reader.cpp
  ${CMAKE_SOURCE_DIR}/tools/sync-server/sync_server.cpp
  ${CMAKE_SOURCE_DIR}/tools/sync-server/sync_session.cpp
  ${CMAKE_SOURCE_DIR}/tools/sync-server/task_list_text.cpp
  ${CMAKE_SOURCE_DIR}/tools/sync-server/task_planner.cpp)
target_link_libraries(zelmora_sync_server PUBLIC zelmora_exchange zelmora_snapshot)

add_executable(zelmora-sync-server ${CMAKE_SOURCE_DIR}/tools/sync-server/main.cpp)
target_link_libraries(zelmora-sync-server PRIVATE zelmora_sync_server)
target_compile_definitions(zelmora-sync-server PRIVATE ZELMORA_VERSION="${PROJECT_VERSION}")

# The tests' plain-way oracles (testing/) are built into the tests alone.
file(GLOB sync_server_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/sync-server/*_test.cpp
  ${CMAKE_SOURCE_DIR}/tools/sync-server/testing/*.cpp)
if(sync_server_tests)
  zelmora_add_test_suite(sync_server_tests SOURCES ${sync_server_tests} LIBS zelmora_sync_server)
  add_dependencies(sync_server_tests zelmora-sync-server)
endif()

# Tests start the real server binary through testsupport/sync_server_process.h;
# each test binary that does depends on zelmora-sync-server itself.
target_compile_definitions(zelmora_testsupport PRIVATE
  ZELMORA_SYNC_SERVER_PROGRAM="$<TARGET_FILE:zelmora-sync-server>")

# The end-to-end tests of the exchange start the real server binary.
if(TARGET exchange_tests)
  add_dependencies(exchange_tests zelmora-sync-server)
endif()

# Benchmark driver for bench/report.sh: one synchronisation run of the
# client module against a given server and folder.
if(ZELMORA_BUILD_BENCH)
  add_executable(zelmora-sync-bench-client ${CMAKE_SOURCE_DIR}/bench/sync_client/main.cpp)
  target_link_libraries(zelmora-sync-bench-client PRIVATE zelmora)
endif()
