# What the zelmora libraries are made of and link against; shared by the main
# build and the fuzz build (fuzz/CMakeLists.txt), a project of its own.

# The layers, lowest first. Each folder is a library of its own that may use
# only the layers named below it (ZELMORA_BELOW_<layer>, direct ones; the rest
# follow through them), so that a call from a lower layer into a higher one
# fails to link and an include of a higher layer fails the layer check.
set(ZELMORA_LIBRARY_DIRS platform eventlog xml snapshot exchange tasks web core)
set(ZELMORA_BELOW_platform "")
set(ZELMORA_BELOW_eventlog platform)
set(ZELMORA_BELOW_xml platform)
set(ZELMORA_BELOW_snapshot xml)
set(ZELMORA_BELOW_exchange platform)
set(ZELMORA_BELOW_tasks exchange snapshot)
set(ZELMORA_BELOW_web eventlog)
set(ZELMORA_BELOW_core tasks web)

# The folders above the libraries, with the layers they are built on: the
# shared test helpers, the programs and the test and benchmark folders. The
# layer check holds them to the same one-way rule; any test may also use the
# shared test helpers (scripts/layer_includes.py).
set(ZELMORA_UPPER_DIRS testsupport tools/sync-server hosts/service hosts/tray faults bench)
set(ZELMORA_BELOW_testsupport exchange)
set(ZELMORA_BELOW_tools/sync-server exchange snapshot)
set(ZELMORA_BELOW_hosts/service core)
set(ZELMORA_BELOW_hosts/tray core)
set(ZELMORA_BELOW_faults core)
set(ZELMORA_BELOW_bench core)

find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(CRYPT REQUIRED IMPORTED_TARGET libcrypt)
find_library(ACL_LIBRARY acl REQUIRED)
# Outside libraries of each layer (the layers above get them through it).
set(ZELMORA_LINKS_platform Threads::Threads Boost::headers PkgConfig::GIO PkgConfig::SYSTEMD
  PkgConfig::CRYPT ${ACL_LIBRARY})
set(ZELMORA_LINKS_web PkgConfig::PCRE2)
set(ZELMORA_LIBRARY_LINKS ${ZELMORA_LINKS_platform} ${ZELMORA_LINKS_web})

# zelmora_layers_below(<out-var> <layer>): every layer below <layer>, directly
# or through another, lowest first.
function(zelmora_layers_below out_var layer)
  set(found "")
  set(pending ${ZELMORA_BELOW_${layer}})
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST found)
      list(APPEND found ${next})
      list(APPEND pending ${ZELMORA_BELOW_${next}})
    endif()
  endwhile()
  set(ordered "")
  foreach(dir IN LISTS ZELMORA_LIBRARY_DIRS)
    if(dir IN_LIST found)
      list(APPEND ordered ${dir})
    endif()
  endforeach()
  set(${out_var} ${ordered} PARENT_SCOPE)
endfunction()
