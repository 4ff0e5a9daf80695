# Debian's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on (DEB_BUILD_MAINT_OPTIONS=hardening=+all): the stack
# protector, _FORTIFY_SOURCE, format checks, RELRO and -z now (bind now).
# Every build of this tree takes them (the test build, the sample run's, the
# package's), so the programs that are tested are built as the packaged
# ones. Left out of what dpkg-buildflags says: -O and -g, which the build
# type decides, and -ffile-prefix-map, which would make the compiler cache
# miss between clones of the tree. A DEB_BUILD_MAINT_OPTIONS of the
# environment comes after ours, so "hardening=-bindnow" there still works.
#
# _FORTIFY_SOURCE is left out of the sanitizer builds and of builds without
# optimisation: glibc's fortified wrappers replace calls that AddressSanitizer
# and ThreadSanitizer intercept (they would check less), and without
# optimisation glibc warns that it cannot fortify.
option(ZELMORA_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)

set(ZELMORA_FORTIFIED OFF)
if(ZELMORA_HARDENING)
  find_program(ZELMORA_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  set(zelmora_hardening_flags "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
              ${ZELMORA_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O|g|ffile-prefix-map=)")
    set(zelmora_hardening_${kind} ${flags})
  endforeach()

  string(TOUPPER "${CMAKE_BUILD_TYPE}" zelmora_build_type)
  if(ZELMORA_SANITIZE OR ZELMORA_TSAN OR zelmora_build_type STREQUAL "DEBUG")
    list(FILTER zelmora_hardening_CPPFLAGS EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  endif()
  if(zelmora_hardening_CPPFLAGS MATCHES "-D_FORTIFY_SOURCE")
    set(ZELMORA_FORTIFIED ON)
  endif()

  add_compile_options(${zelmora_hardening_CPPFLAGS} ${zelmora_hardening_CXXFLAGS})
  add_link_options(${zelmora_hardening_LDFLAGS})
  list(JOIN zelmora_hardening_CPPFLAGS " " zelmora_shown)
  foreach(kind CXXFLAGS LDFLAGS)
    list(JOIN zelmora_hardening_${kind} " " flags)
    string(APPEND zelmora_shown " " "${flags}")
  endforeach()
  message(STATUS "Hardening (dpkg-buildflags): ${zelmora_shown}")
endif()
