# The manual page, the documents a Debian package carries, and the package.
#
# The manual page and the changelog are installed gzip-compressed, as Debian
# ships them; gzip -n leaves the name and time out of the header, so a file
# is the same on every build. Without gzip they are installed as they stand.

if(WIN32)
  include(cmake/windows_package.cmake)
  return()
endif()

find_program(QIRVA_GZIP gzip)

# Sets ${out} to the file to install for ${file}: ${file}.gz in the build
# directory, made by a target of the default build, or ${file} itself.
function(qirva_compressed file out)
  if(NOT QIRVA_GZIP)
    set(${out} ${file} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(name ${file} NAME)
  set(copy ${PROJECT_BINARY_DIR}/gz/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
    COMMAND ${QIRVA_GZIP} -9nf ${copy}
    DEPENDS ${file}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(qirva_gz_${name} ALL DEPENDS ${copy}.gz)
  set(${out} ${copy}.gz PARENT_SCOPE)
endfunction()

qirva_compressed(${PROJECT_SOURCE_DIR}/doc/qirva.1 qirva_manpage)
install(FILES ${qirva_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
qirva_compressed(${PROJECT_SOURCE_DIR}/doc/qirva-detect.1 qirva_detect_manpage)
install(FILES ${qirva_detect_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Maintainer field names the authors; whoever builds the package for
# others gives the address where they answer for it. A whole field, "Name
# <address>", is taken as it stands. The placeholder field below names no one
# who answers for the package: a cache that holds it gets the default
# address instead.
set(qirva_placeholder_maintainer "qirva developers <qirva-devel@example.org>")
if(QIRVA_PACKAGE_MAINTAINER STREQUAL qirva_placeholder_maintainer)
  unset(QIRVA_PACKAGE_MAINTAINER CACHE)
endif()
set(QIRVA_PACKAGE_MAINTAINER "qirva-devel@example.org"
    CACHE STRING "Mail address in the Maintainer field of the Debian package")
if(QIRVA_PACKAGE_MAINTAINER MATCHES "^[^<> ]+@[^<> ]+$")
  set(qirva_maintainer "The qirva authors <${QIRVA_PACKAGE_MAINTAINER}>")
elseif(QIRVA_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<> ]+@[^<> ]+>$")
  set(qirva_maintainer "${QIRVA_PACKAGE_MAINTAINER}")
else()
  message(FATAL_ERROR "QIRVA_PACKAGE_MAINTAINER is a mail address, such as "
                      "qirva@example.org, or a whole field, \"Name <address>\"; "
                      "not \"${QIRVA_PACKAGE_MAINTAINER}\"")
endif()

# The copyright file, in Debian's machine-readable format, made from LICENSE
# so that the licence is written in one place: its copyright line, then its
# text with each line indented by one space and each empty line written as
# " .". file(CONFIGURE) rewrites it only when it changes.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE qirva_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT qirva_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\"")
endif()
set(qirva_copyright_holder "${CMAKE_MATCH_1}")
string(FIND "${qirva_license}" "Permission is hereby granted" qirva_start)
if(qirva_start LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the text of the MIT licence")
endif()
string(SUBSTRING "${qirva_license}" ${qirva_start} -1 qirva_license_text)
string(STRIP "${qirva_license_text}" qirva_license_text)
string(REPLACE "\n" "\n " qirva_license_text " ${qirva_license_text}")
string(REPLACE "\n \n" "\n .\n" qirva_license_text "${qirva_license_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: qirva

Files: *
Copyright: ${qirva_copyright_holder}
License: Expat
${qirva_license_text}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog a Debian package must carry, one entry for this version. Its
# date is the day of the configure, or of SOURCE_DATE_EPOCH when that is set,
# for a build that must come out the same twice.
string(TIMESTAMP qirva_changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/changelog CONTENT
"qirva (${PROJECT_VERSION}) unstable; urgency=medium

  * qirva ${PROJECT_VERSION}, built from its source tree; the history of the
    changes is the project's version control log.

 -- ${qirva_maintainer}  ${qirva_changelog_date}
")
qirva_compressed(${PROJECT_BINARY_DIR}/changelog qirva_changelog)
install(FILES ${qirva_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB (or plain cpack) in a build directory makes qirva_VERSION_ARCH.deb.
# The version is the project's, the one -V prints; the dependencies come from
# dpkg-shlibdeps (package dpkg-dev), which reads the binary's shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qirva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${qirva_maintainer})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert Russian text between Cyrillic codings")
# CPack puts the summary on the first line and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "qirva converts Russian (Cyrillic) text between 17 codings: UCS-2LE,
UTF-8, UTF-16BE, ten single-byte Cyrillic code pages (KOI8-R, CP866,
ISO 8859-5, CP1251, Macintosh Cyrillic and five MS-DOS code pages), KOI-7,
two Latin transliterations, and a listing of the Unicode names of the
characters that these codings hold.
A character that the result coding lacks becomes a question mark, an ASCII
substitution or a [U+XXXX] escape, and a report on standard error names
each character written as a question mark and each source byte that stands
for no character.
qirva-detect tells which of these codings a file is in, and which
translations repair a text garbled by earlier wrong conversions.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${qirva_maintainer})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
