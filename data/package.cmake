# The Debian package: cpack -G DEB in the build folder (scripts/package.sh runs it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vorlane developers")
set(CPACK_PACKAGE_CONTACT ${VORLANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray utility for a three-output serial light controller")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORLANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VORLANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Vorlane finds a three-output light controller on a serial line, shows its
outputs (a 3 W LED, a monitor light, a keyboard light) as lamps in a small
window, switches each one and sets the brightness of the LED. A tray icon
shows whether the controller answers; a settings dialog picks another serial
port and speed.")
# The libraries the program links decide the dependencies; Qt's platform plugins are loaded at
# run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
include(CPack)
