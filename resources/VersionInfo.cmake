# The program's version information and how the desktop knows it, in one place. The fixed part
# (file and product version) is the project's version; the string block's entries follow. The
# configured header (and through it --version and the About box), the AppStream release, the
# package and the manual pages all take their values from here.
set(KORVO_DEVELOPER "Korvo Console developers")
set(KORVO_COPYRIGHT "2026 ${KORVO_DEVELOPER}")
# The licence, GPL-3.0-or-later (LICENSE), by its SPDX identifier and by its name in Debian's
# copyright format, which finds the text in /usr/share/common-licenses.
set(KORVO_LICENSE_SPDX "GPL-3.0-or-later")
set(KORVO_LICENSE_DEBIAN "GPL-3+")
set(KORVO_COMPANY_NAME "")
set(KORVO_FILE_DESCRIPTION "KorvoRS232CControl MFC Application")
set(KORVO_INTERNAL_NAME "KorvoRS232CControl")
set(KORVO_LEGAL_COPYRIGHT "Copyright (C) ${KORVO_COPYRIGHT}")
set(KORVO_LEGAL_TRADEMARKS "")
set(KORVO_ORIGINAL_FILENAME "KorvoRS232CControl.EXE")
set(KORVO_PRODUCT_NAME "KorvoRS232CControl Application")
# The string block writes a version as "1, 0, 0, 1".
set(KORVO_VERSION_TEXT
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")
set(KORVO_RELEASE_DATE "2026-12-22")

# The desktop's names for the program. The identifier names the desktop entry, the icon and the
# AppStream component, in the reverse form of the home page's domain. Both stand on the domain
# reserved for examples until the project is published somewhere; the AppStream screenshot is
# looked for at the home page's screenshots/console.png (a copy of docs/console.png).
set(KORVO_APP_ID "org.example.KorvoConsole")
set(KORVO_HOMEPAGE_URL "https://example.org/korvo-console/" CACHE STRING
    "Where the program is published")
set(KORVO_DISPLAY_NAME "Korvo Console")
set(KORVO_SUMMARY "Operator console for the Korvo ${KORVO_AXIS_COUNT_WORD}-axis pulse motion controller")
# The Debian package's name, which also names its folder under /usr/share/doc.
set(KORVO_PACKAGE "korvo-console")
set(KORVO_MAINTAINER "${KORVO_DEVELOPER} <korvo-console@example.org>")
