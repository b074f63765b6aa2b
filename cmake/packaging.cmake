# The manual page and the Debian package.
#
# The page is installed gzip-compressed, as Debian ships manual pages; gzip -n
# leaves the name and time out of the header, so the file is the same on
# every build. Without gzip the page is installed as it stands.

find_program(QIRVA_GZIP gzip)
if(QIRVA_GZIP)
  set(qirva_manpage ${PROJECT_BINARY_DIR}/qirva.1.gz)
  add_custom_command(
    OUTPUT ${qirva_manpage}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/qirva.1
            ${PROJECT_BINARY_DIR}/qirva.1
    COMMAND ${QIRVA_GZIP} -9nf ${PROJECT_BINARY_DIR}/qirva.1
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/qirva.1
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(qirva_manpage ALL DEPENDS ${qirva_manpage})
else()
  set(qirva_manpage ${PROJECT_SOURCE_DIR}/doc/qirva.1)
endif()
install(FILES ${qirva_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB (or plain cpack) in a build directory makes qirva_VERSION_ARCH.deb.
# The version is the project's, the one -V prints; the dependencies come from
# dpkg-shlibdeps (package dpkg-dev), which reads the binary's shared libraries.
set(QIRVA_PACKAGE_MAINTAINER "qirva developers <qirva-devel@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qirva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QIRVA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert Russian text between Cyrillic codings")
# CPack puts the summary on the first line and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "qirva converts Russian (Cyrillic) text between 17 codings: UCS-2LE,
UTF-8, UTF-16BE, ten single-byte Cyrillic code pages (KOI8-R, CP866,
ISO 8859-5, CP1251, Macintosh Cyrillic and five MS-DOS code pages), KOI-7,
two Latin transliterations, and a listing of Unicode character names.
A character that the result coding lacks becomes a question mark, an ASCII
substitution or a [U+XXXX] escape, and a report on standard error names
every character that was not carried over.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QIRVA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
