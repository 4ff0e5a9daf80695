# Installation and the Debian package.
#
# Layout: the programs go to <prefix>/bin (prefix /usr by default) and the
# configuration to /etc/tumel/zelmora/zeClient.xml, the common location that
# the client reads when no zeClient.xml sits beside the program. The systemd
# unit goes to <prefix>/lib/systemd/system; its text is the one /INSTALL
# writes, made from the same template.
include(GNUInstallDirs)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix" FORCE)
endif()

set(zelmora_package_dir ${CMAKE_BINARY_DIR}/packaging)
set(EXEC_START ${CMAKE_INSTALL_PREFIX}/bin/ZelmoraC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/TumelZelmoraC.service.in
  ${zelmora_package_dir}/TumelZelmoraC.service @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/ZelmoraC9x.desktop.in
  ${zelmora_package_dir}/ZelmoraC9x.desktop @ONLY)
file(MAKE_DIRECTORY ${zelmora_package_dir}/empty)

# The manual pages: written once in scdoc (man/*.scd, the version filled in
# at configure time), made into roff by Debian's scdoc and compressed as
# Debian wants them (gzip -9n: no name, no time stamp).
find_program(ZELMORA_SCDOC scdoc REQUIRED)
set(zelmora_manual_pages ZelmoraC.8 ZelmoraC9x.1 zelmora-sync-server.1 zeClient.xml.5)
set(zelmora_manual_outputs "")
foreach(page IN LISTS zelmora_manual_pages)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.scd ${zelmora_package_dir}/man/${page}.scd @ONLY)
  add_custom_command(OUTPUT ${zelmora_package_dir}/man/${page}.gz
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2\" && gzip -9nf \"$2\""
            ${ZELMORA_SCDOC} ${zelmora_package_dir}/man/${page}.scd ${zelmora_package_dir}/man/${page}
    DEPENDS ${zelmora_package_dir}/man/${page}.scd
    COMMENT "Making the manual page ${page}"
    VERBATIM)
  list(APPEND zelmora_manual_outputs ${zelmora_package_dir}/man/${page}.gz)
endforeach()
# The Debian changelog; the packages' version is native (no Debian
# revision), so it goes in as changelog.gz.
add_custom_command(OUTPUT ${zelmora_package_dir}/changelog.gz
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\""
          ${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${zelmora_package_dir}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(zelmora_package_documents ALL
  DEPENDS ${zelmora_manual_outputs} ${zelmora_package_dir}/changelog.gz)

# Two packages: "zelmora" (component daemon: the daemon, the reference server,
# the unit, the documentation) for headless servers, without Qt, and
# "zelmora-tray" (component tray) on top of it for desktops.
install(TARGETS ZelmoraC RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT daemon)
set(zelmora_completion_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${zelmora_package_dir}/man/ZelmoraC.8.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT daemon)
install(FILES ${zelmora_package_dir}/man/zeClient.xml.5.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man5 COMPONENT daemon)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion/ZelmoraC
  DESTINATION ${zelmora_completion_dir} COMPONENT daemon)
if(TARGET ZelmoraC9x)
  install(TARGETS ZelmoraC9x RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tray)
  install(FILES ${zelmora_package_dir}/man/ZelmoraC9x.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tray)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion/ZelmoraC9x
    DESTINATION ${zelmora_completion_dir} COMPONENT tray)
  install(FILES ${zelmora_package_dir}/ZelmoraC9x.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tray)
  install(FILES ${CMAKE_SOURCE_DIR}/hosts/tray/zelmora.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps COMPONENT tray)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
    ${zelmora_package_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelmora-tray COMPONENT tray)
endif()
if(TARGET zelmora-sync-server)
  install(TARGETS zelmora-sync-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT daemon)
  install(FILES ${zelmora_package_dir}/man/zelmora-sync-server.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT daemon)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/completion/zelmora-sync-server
    DESTINATION ${zelmora_completion_dir} COMPONENT daemon)
endif()
install(FILES ${zelmora_package_dir}/TumelZelmoraC.service
  DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system COMPONENT daemon)
install(DIRECTORY ${zelmora_package_dir}/empty/ DESTINATION /etc/tumel/zelmora
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE COMPONENT daemon)
set(zelmora_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zelmora)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/administration.md
  ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
  ${zelmora_package_dir}/changelog.gz DESTINATION ${zelmora_doc_dir} COMPONENT daemon)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zeClient.xml
  ${CMAKE_SOURCE_DIR}/packaging/zelmora-alerts.yml DESTINATION ${zelmora_doc_dir}/examples
  COMPONENT daemon)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL daemon tray)
set(CPACK_PACKAGE_NAME zelmora)
set(CPACK_PACKAGE_VENDOR Tumel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Each package has a summary and description of its own: the first line of
# CPACK_DEBIAN_<COMPONENT>_DESCRIPTION is the summary (no package name at its
# start), the rest the extended description. CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset, since CPack would put it in front of both.
set(CPACK_DEBIAN_PACKAGE_SOURCE zelmora)
set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME zelmora)
set(CPACK_DEBIAN_DAEMON_DESCRIPTION "file-synchronisation client daemon for Zelmora servers
Keeps local project folders in step with a Zelmora synchronisation server,
with a web administration page on the local HTTP port.
.
ZelmoraC - Zelmora Client Service: the client as a daemon run by systemd
(unit TumelZelmoraC.service), for servers; it needs no Qt and no X11.
.
zelmora-sync-server: a small reference synchronisation server for trials.")
set(CPACK_DEBIAN_TRAY_PACKAGE_NAME zelmora-tray)
set(CPACK_DEBIAN_TRAY_DESCRIPTION "file-synchronisation client for the desktop, with a tray icon
ZelmoraC9x - Zelmora Client Standalone: the Zelmora client as a desktop
program with a notification-area icon that opens the web administration, for
desktops where the daemon is not used.")
set(ZELMORA_MAINTAINER "Tumel Zelmora team <zelmora@tumel.hr>" CACHE STRING
  "The packages' Maintainer field")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Qt platform plugin (X11) is loaded at run time, so shlibdeps cannot see
# it; xdg-open opens the status page from the tray icon.
set(CPACK_DEBIAN_TRAY_PACKAGE_DEPENDS "zelmora (= ${PROJECT_VERSION}), qt6-qpa-plugins")
set(CPACK_DEBIAN_TRAY_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Builds the package and checks its contents, dependencies and unit; and
# lintian's verdict on both packages (a test of its own, so that a machine
# without lintian reports it skipped: exit status 77).
if(TARGET ZelmoraC9x AND TARGET zelmora-sync-server)
  add_test(NAME package_tests
    COMMAND ${Python3_EXECUTABLE} package_test.py PackageTest
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/packaging)
  add_test(NAME package_lintian_test
    COMMAND ${Python3_EXECUTABLE} package_test.py LintianTest
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/packaging)
  set_tests_properties(package_tests package_lintian_test PROPERTIES
    TIMEOUT 600 RUN_SERIAL TRUE SKIP_RETURN_CODE 77
    ENVIRONMENT "PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};ZELMORA_BUILD_DIR=${CMAKE_BINARY_DIR};ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>;ZELMORA_FORTIFIED=${ZELMORA_FORTIFIED}")
endif()

# A Python test of packaging/, with the given environment: the exit status
# 77 is a skip. The tests import package_test: no __pycache__ in the source
# tree.
function(zelmora_add_packaging_test name script)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${script}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/packaging)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;PYTHONPATH=${ZELMORA_PYTHON_TEST_PATH};${ARGN}")
endfunction()

# The hardening flags (cmake/hardening.cmake) as the built programs show them.
if(ZELMORA_HARDENING)
  set(zelmora_hardened_programs $<TARGET_FILE:ZelmoraC>)
  foreach(program IN ITEMS ZelmoraC9x zelmora-sync-server)
    if(TARGET ${program})
      list(APPEND zelmora_hardened_programs $<TARGET_FILE:${program}>)
    endif()
  endforeach()
  string(JOIN ":" zelmora_hardened_programs ${zelmora_hardened_programs})
  zelmora_add_packaging_test(hardening_test hardening_test.py
    "ZELMORA_FORTIFIED=${ZELMORA_FORTIFIED}" "ZELMORA_PROGRAMS=${zelmora_hardened_programs}")
endif()

# The shipped programs hold no ZELMORA_TEST_* name; the tests' builds do.
set(zelmora_shipped_programs $<TARGET_FILE:ZelmoraC>)
set(zelmora_test_builds $<TARGET_FILE:ZelmoraC_test_build>)
if(TARGET ZelmoraC9x)
  list(APPEND zelmora_shipped_programs $<TARGET_FILE:ZelmoraC9x>)
  list(APPEND zelmora_test_builds $<TARGET_FILE:ZelmoraC9x_test_build>)
endif()
if(TARGET zelmora-sync-server)
  list(APPEND zelmora_shipped_programs $<TARGET_FILE:zelmora-sync-server>)
endif()
string(JOIN ":" zelmora_shipped_programs ${zelmora_shipped_programs})
string(JOIN ":" zelmora_test_builds ${zelmora_test_builds})
zelmora_add_packaging_test(shipped_programs_test shipped_programs_test.py
  "ZELMORA_PROGRAMS=${zelmora_shipped_programs}" "ZELMORA_TEST_BUILDS=${zelmora_test_builds}")

# The switches of --help, of the manual pages and of the bash completion.
if(TARGET zelmora-sync-server)
  set(zelmora_manual_test_env
    "ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>;ZELMORA_SYNC_SERVER=$<TARGET_FILE:zelmora-sync-server>")
  if(TARGET ZelmoraC9x)
    list(APPEND zelmora_manual_test_env "ZELMORA_TRAY=$<TARGET_FILE:ZelmoraC9x>")
  endif()
  zelmora_add_packaging_test(manual_switch_tests manual_test.py ${zelmora_manual_test_env})
endif()
