# A Debian package from the install rules: cpack -G DEB (or the package
# target) in a build folder. The libraries' packages come from
# dpkg-shlibdeps; what the program loads at run time on top of them is named
# here: Qt's platform plugins and the condensed face its window uses.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morlidan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VENDOR "The Morlidan developers")
set(CPACK_PACKAGE_CONTACT "The Morlidan developers <packages@morlidan.org>"
    CACHE STRING "The package's maintainer, as Debian's control file wants it")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep a list of contacts, a name and a number each")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Morlidan keeps a list of contacts in one small window: the list above, the
name and number of the contact shown below, and New, Edit, Save, Delete,
Cancel and Close along the bottom, all reachable from the keyboard.
.
Each user of the machine has a list of their own, in a SQLite file under
~/.local/share/morlidan/; an office can share one list on a PostgreSQL
server. Access (.mdb) contact files come over with morlidan-migrate.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-extra")
# No public address yet: the control file has no Homepage field until there is one.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
