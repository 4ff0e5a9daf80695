# Fault injection, end to end: the client module against the reference sync
# server (or a scripted one) with cut and stalled connections, a full file
# system, a project folder removed or made read-only mid-run; and the daemon
# killed at random moments of a large sync, then restarted.
file(GLOB fault_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/faults/*_fault_test.cpp)
zelmora_add_test_suite(fault_tests SOURCES ${fault_tests}
  ${CMAKE_SOURCE_DIR}/faults/sync_fixture.cpp)
add_dependencies(fault_tests zelmora-sync-server)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME daemon_kill_fault_test
  COMMAND ${Python3_EXECUTABLE} daemon_kill_fault_test.py
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/faults)
# Exit status 77 when every test was skipped: ctest reports a skip.
set_tests_properties(daemon_kill_fault_test PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>;ZELMORA_SYNC_SERVER=$<TARGET_FILE:zelmora-sync-server>")

# The second oracle: a scripted server of its own in Python drives the real
# daemon through whole conversations and checks the bytes on both sides.
# Without python3 the test reports as skipped.
find_program(ZELMORA_PYTHON3 python3)
if(ZELMORA_PYTHON3)
  add_test(NAME wire_oracle_test
    COMMAND ${ZELMORA_PYTHON3} -m unittest -v wire_oracle_test
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/faults)
  set_tests_properties(wire_oracle_test PROPERTIES TIMEOUT 600
    ENVIRONMENT "PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>")
else()
  add_test(NAME wire_oracle_test COMMAND sh -c "echo 'python3 not found'; exit 77")
  set_tests_properties(wire_oracle_test PROPERTIES SKIP_RETURN_CODE 77)
endif()
