# The Debian package, which CPack builds from the build tree's install rules: the packages of its
# libraries found by dpkg-shlibdeps, its names and version from resources/VersionInfo.cmake.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KORVO_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KORVO_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${KORVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KORVO_SUMMARY}")
# The extended description goes into the control file a line at a time behind one space: lines
# of at most 79 characters keep it within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Drives the Korvo controller, a ${KORVO_AXIS_COUNT_WORD}-axis pulse motion controller, over an\n\
RS-232C serial line: serial port and axis, speed profile and pulse count,\n\
continuous jog, step moves and origin return with press-and-hold jog buttons\n\
and STOP, position and status. Comes with korvo-sim, a simulated controller on\n\
a pseudo-terminal, so the console runs without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVO_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's Qt draws on a Wayland desktop natively with its Wayland platform plugin, a package of
# its own; without it the console runs through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
include(CPack)
