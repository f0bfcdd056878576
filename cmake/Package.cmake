# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by CPack from the install rules (scripts/package):
# beadgrid_<version>_<arch>.deb with stripped programs, its library dependencies found by
# dpkg-shlibdeps, and what Qt loads at run time that dpkg-shlibdeps cannot see.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME beadgrid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Beadgrid")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-function calculator in the system tray (珠格)")
# Lines of at most 72 columns: dpkg shows them as they are.
set(CPACK_PACKAGE_DESCRIPTION "Beadgrid (珠格) is a four-function calculator that lives in the system
tray. A click on its icon opens the calculator in a panel under the
icon; it can also stand alone in its own window. Each operator applies
at once, left to right, and the caption above the display shows the
grouping.

Every finished calculation goes into a history that can be browsed by
day, copied from and pruned. Keys can click, or be spoken in Mandarin.

The package also holds beadgrid-widget: desktop widgets with a
calculator and a history of their own, whose keys work without the app,
and a command line that presses their keys.")
set(CPACK_PACKAGE_CONTACT "${BEADGRID_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageStrip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BEADGRID_REPOSITORY_URL}")
# Folders made for the package's files get the usual modes, not the umask's.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The icon theme for the views' symbols, the Latin and CJK faces for the texts, the SVG icon
# engine and the X11 platform plugin, which Qt loads by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adwaita-icon-theme, fonts-noto-cjk, fonts-roboto-unhinted, libqt6svg6, qt6-qpa-plugins")
# The library dependencies are found by PackageDepends.cmake when CPack runs: those of the
# programs are Depends, those of the sound module only Recommends. Sounds are off until turned
# on, the app is silent when the module cannot load, and Qt Multimedia brings FFmpeg and
# GStreamer, about a hundred packages that the rest of Beadgrid never uses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/PackageDepends.cmake
    INPUT ${CMAKE_SOURCE_DIR}/cmake/PackageDepends.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/PackageDepends.cmake)
# Sounds need a sound server; the desktop normally has one, and the app is silent without.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire-pulse | pulseaudio")
include(CPack)
