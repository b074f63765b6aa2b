# The Windows package: cpack -G ZIP (or plain cpack) in the build directory
# of the windows preset makes qirva-VERSION-win64.zip, holding the two
# programs, the licence and each manual page rendered as plain UTF-8 text by
# groff. The programs need no DLL but the system's.

find_program(QIRVA_GROFF groff)
if(NOT QIRVA_GROFF)
  message(WARNING "No groff: the zip holds no manuals")
endif()
set(qirva_manuals)
foreach(page qirva qirva-detect)
  if(NOT QIRVA_GROFF)
    break()
  endif()
  set(text ${PROJECT_BINARY_DIR}/manuals/${page}.txt)
  # -P-cbou: no escape sequences, no bold or underline by overstriking.
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/manuals
    COMMAND ${QIRVA_GROFF} -man -Tutf8 -P-cbou ${PROJECT_SOURCE_DIR}/doc/${page}.1
            > ${text}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}.1
    COMMENT "Rendering the manual of ${page} as text"
    VERBATIM)
  list(APPEND qirva_manuals ${text})
endforeach()
add_custom_target(qirva_manuals ALL DEPENDS ${qirva_manuals})
install(FILES ${qirva_manuals} ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME qirva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME qirva-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
