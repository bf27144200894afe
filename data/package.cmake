# make package: a Debian package of the suite, programs in /usr/libexec/pelorin-suite
# and pelorin-cli in /usr/bin (install_suite.cmake lays them out).
# debian/changelog's first entry names the same version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelorin-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese list file tools: Pelorin, Vardix, Ostrum")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/pelorin-suite/pelorin-suite")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Pelorin makes list files: a listing of the contents of several folders, with
sizes, dates and the entry counts of ZIP, RAR and LZH archives, in code page
932 with CR LF line ends as the Windows originals write them. Vardix compares
two list files, Ostrum extracts the lines that hold a keyword. pelorin-cli
runs the three without a window, for scripts and cron.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pelorin Suite Developers <noreply@pelorin-suite.github.io>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link (Qt 6, the C++ runtime) as dpkg-shlibdeps
# finds them, and what is loaded or read at run time: libarchive is loaded
# only when an archive is read, ICU only when a text needs it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REGEX MATCH "^[0-9]+" RP_ICU_MAJOR "${ICU_VERSION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13, libicu${RP_ICU_MAJOR}, qt6-qpa-plugins, fonts-ipafont-mincho, fonts-ipafont-gothic")
# Qt's own texts in Japanese (pickers, 中止/再試行/無視); the programs work without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# install_suite.cmake installs to absolute folders under DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_INSTALL_PREFIX /)
include(CPack)
