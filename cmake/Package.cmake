# The Debian package, built by CPack from the install rules (scripts/package):
# beadgrid_<version>_<arch>.deb with stripped programs, its library dependencies found by
# dpkg-shlibdeps, and what Qt loads at run time that dpkg-shlibdeps cannot see.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME beadgrid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Beadgrid")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-function calculator in the system tray (珠格)")
set(CPACK_PACKAGE_DESCRIPTION "Beadgrid (珠格) is a four-function calculator that lives in the \
system tray, with a history of every calculation by day and keys that click or speak in \
Mandarin. The package also holds beadgrid-widget, desktop widgets with a calculator of their \
own whose keys work without the app, and its command line.")
set(CPACK_PACKAGE_CONTACT "${BEADGRID_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${BEADGRID_REPOSITORY_URL}")
# The icon theme for the views' symbols, the Latin and CJK faces for the texts, the SVG icon
# engine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adwaita-icon-theme, fonts-noto-cjk, fonts-roboto-unhinted, libqt6svg6")
# Sounds need a sound server; the desktop normally has one, and the app is silent without.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire-pulse | pulseaudio")
include(CPack)
