# The Debian package, which CPack builds from the build tree's install rules: the packages of its
# libraries found by dpkg-shlibdeps, its names and version from resources/VersionInfo.cmake.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvo-console)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KORVO_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${KORVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KORVO_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION
    "Drives the Korvo controller, a two-axis pulse motion controller, over an RS-232C serial line:\n\
serial port and axis, speed profile and pulse count, continuous jog, step moves and origin\n\
return with press-and-hold jog buttons and STOP, position and status. Comes with korvo-sim,\n\
a simulated controller on a pseudo-terminal, so the console runs without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVO_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
