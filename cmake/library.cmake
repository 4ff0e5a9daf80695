# What the zelmora library is made of and links against; shared by the main
# build and the fuzz build (fuzz/CMakeLists.txt), a project of its own.

# Subsystems 1 to 6 and the platform layer.
set(ZELMORA_LIBRARY_DIRS platform eventlog snapshot core exchange tasks web)

find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(CRYPT REQUIRED IMPORTED_TARGET libcrypt)
find_library(ACL_LIBRARY acl REQUIRED)
set(ZELMORA_LIBRARY_LINKS Threads::Threads Boost::headers PkgConfig::PCRE2 PkgConfig::GIO
  PkgConfig::SYSTEMD PkgConfig::CRYPT ${ACL_LIBRARY})
