# The installed layout, the same from `cmake --install` (under its prefix) and in the Debian package (under /):
#   usr/bin/vexmoor-server, usr/bin/vexmoor-testclient     the server and the protocol test client
#   etc/vexmoor-server/server.xml                         the configuration (a conffile)
#   var/lib/vexmoor-server/                               the working directory: resources, logs, data, database
#   lib/systemd/system/vexmoor-server.service             the unit, run as the system user vexmoor-server
#   etc/logrotate.d/vexmoor-server                        the log file's rotation (a conffile)
set(PACKAGE_NAME vexmoor-server)
set(PACKAGE_STATE_DIR var/lib/${PACKAGE_NAME})
# Installing (and packaging) takes what is built; scripts/package builds the two programs first, so an install never
# waits for the tests and benchmarks to build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX / CACHE PATH "Root of the installed tree" FORCE)
endif()

install(PROGRAMS $<TARGET_FILE:Server> DESTINATION usr/bin RENAME ${PACKAGE_NAME} COMPONENT server)
install(PROGRAMS $<TARGET_FILE:TestClient> DESTINATION usr/bin RENAME vexmoor-testclient COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/examples/server.xml DESTINATION etc/${PACKAGE_NAME} COMPONENT server)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/resources DESTINATION ${PACKAGE_STATE_DIR} COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${PACKAGE_NAME}.service DESTINATION lib/systemd/system COMPONENT server)
# Weekly rotation of the log file; the server reopens it on SIGHUP.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/logrotate DESTINATION etc/logrotate.d RENAME ${PACKAGE_NAME}
    COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vexmoor server maintainers <maintainers@vexmoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dedicated multiplayer game server with Lua, Squirrel and JavaScript resources")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Runtime libraries from what the binaries link (dpkg-shlibdeps), plus what the maintainer scripts call.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "logrotate")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/conffiles ${PROJECT_SOURCE_DIR}/packaging/postinst
    ${PROJECT_SOURCE_DIR}/packaging/postrm ${PROJECT_SOURCE_DIR}/packaging/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
