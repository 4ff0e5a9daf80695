# Benchmarks: every bench/*.cpp goes into one Google Benchmark program,
# zelmora_bench, on top of the library. No file defines main (benchmark_main
# does), so each engineer's file can stand alone. Run from a Release build:
#   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-bench -j2 --target zelmora_bench
if(ZELMORA_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  file(GLOB zelmora_bench_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  if(zelmora_bench_sources)
    add_executable(zelmora_bench ${zelmora_bench_sources})
    target_link_libraries(zelmora_bench PRIVATE zelmora zelmora_testsupport
      benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(zelmora_bench PRIVATE
      ZELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZELMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
endif()

# Standalone benchmark programs live in sub-folders with their own rules.
include(${CMAKE_SOURCE_DIR}/bench/raw_copy/build.cmake)
