# The raw loopback copy of the large-file benchmark (bench/report.sh): a
# plain C program, the physical limit the client's large-file sync is put
# beside. Built with the benchmarks; no part of the product.
if(ZELMORA_BUILD_BENCH)
  add_executable(zelmora-raw-copy ${CMAKE_SOURCE_DIR}/bench/raw_copy/raw_copy.c)
  target_link_libraries(zelmora-raw-copy PRIVATE Threads::Threads)
endif()
