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

# Two packages: "zelmora" (component daemon: the daemon, the reference server,
# the unit, the documentation) for headless servers, without Qt, and
# "zelmora-tray" (component tray) on top of it for desktops.
install(TARGETS ZelmoraC RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT daemon)
if(TARGET ZelmoraC9x)
  install(TARGETS ZelmoraC9x RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tray)
  install(FILES ${zelmora_package_dir}/ZelmoraC9x.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tray)
  install(FILES ${CMAKE_SOURCE_DIR}/hosts/tray/zelmora.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps COMPONENT tray)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelmora-tray COMPONENT tray)
endif()
if(TARGET zelmora-sync-server)
  install(TARGETS zelmora-sync-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT daemon)
endif()
install(FILES ${zelmora_package_dir}/TumelZelmoraC.service
  DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system COMPONENT daemon)
install(DIRECTORY ${zelmora_package_dir}/empty/ DESTINATION /etc/tumel/zelmora
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE COMPONENT daemon)
set(zelmora_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zelmora)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
  DESTINATION ${zelmora_doc_dir} COMPONENT daemon)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zeClient.xml DESTINATION ${zelmora_doc_dir}/examples
  COMPONENT daemon)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL daemon tray)
set(CPACK_PACKAGE_NAME zelmora)
set(CPACK_PACKAGE_VENDOR Tumel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zelmora file-synchronisation client")
# The summary above is the first line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Keeps local project folders in step with a Zelmora synchronisation server,
with a web administration page on the local HTTP port.

ZelmoraC - Zelmora Client Service: the client as a daemon run by systemd
(unit TumelZelmoraC.service).

zelmora-sync-server: a small reference synchronisation server for trials.")
set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME zelmora)
set(CPACK_DEBIAN_DAEMON_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_TRAY_PACKAGE_NAME zelmora-tray)
set(CPACK_COMPONENT_TRAY_DESCRIPTION "Zelmora file-synchronisation client, desktop program
ZelmoraC9x - Zelmora Client Standalone: the client as a desktop program with
a notification-area icon, for desktops where the daemon is not used.")
set(CPACK_DEBIAN_TRAY_DESCRIPTION "${CPACK_COMPONENT_TRAY_DESCRIPTION}")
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

# Builds the package and checks its contents, dependencies and unit.
if(TARGET ZelmoraC9x AND TARGET zelmora-sync-server)
  add_test(NAME package_tests
    COMMAND ${Python3_EXECUTABLE} -m unittest -v package_test
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/packaging)
  set_tests_properties(package_tests PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE
    ENVIRONMENT "ZELMORA_BUILD_DIR=${CMAKE_BINARY_DIR};ZELMORA_DAEMON=$<TARGET_FILE:ZelmoraC>")
endif()
