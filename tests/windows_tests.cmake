# The tests of the Windows build, run under Wine: the unit tests that need
# no POSIX system, as one test, and the CLI tests against the programs, each
# started as "wine PROGRAM.exe" by a small script in place of the program.
# Wine's server is started once, by a fixture, for all of them; its prefix
# lives in the build directory.

# Google Test has no package for the target: it is built from Debian's
# sources of it (libgtest-dev). Without them the programs still build, and
# no test is registered.
set(QIRVA_GTEST_SOURCE /usr/src/googletest CACHE PATH "Sources of Google Test")
if(NOT EXISTS ${QIRVA_GTEST_SOURCE}/CMakeLists.txt)
  message(WARNING "No Google Test sources in ${QIRVA_GTEST_SOURCE} "
                  "(libgtest-dev): the Windows build has no tests")
  return()
endif()
set(qirva_windows_gtest ON)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${QIRVA_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)

set(qirva_tested_layers qirva_archive_test qirva_driver_test)
# Tests of POSIX calls (descriptors, signals, resource limits, pipes), and
# tests that take glibc's iconv or glibc's reason texts as their oracle.
set(qirva_posix_only_tests
    "/(streams/block_file_test|streams/block_memory_test|inplace/intermediate_test|driver/report_test|driver/run_test|data/code_tables_test|codings/utf8_test|detect/detector_test|detect/scan_test|detect/transcode_test)\\.cc$")

# Wine finds its server through a directory it makes in TMPDIR and names in
# the prefix: every program of the prefix must see the same TMPDIR, or it
# starts a server of its own (and names that one in the prefix for the rest).
set(qirva_wine_tmp ${PROJECT_BINARY_DIR}/wine-tmp)
set(qirva_wine_environment
    "WINEDEBUG=-all;WINEPREFIX=${PROJECT_BINARY_DIR}/wine;TMPDIR=${qirva_wine_tmp};QIRVA_WINDOWS=1")

function(qirva_windows_tests)
  # The server outlives the test, in a session of its own so that the end
  # of the test's processes does not end it, until the cleanup stops it:
  # without it every program started would start a server of its own. The
  # server is waited for until it listens (wineserver returns then; setsid
  # -w waits for that): a program started before would start a server of
  # its own, which the persistent one would then leave to it. Its output
  # and that of the first program (whose services stay with the server) go
  # nowhere, so that CTest does not wait for them. The first run in a new
  # prefix makes the prefix.
  add_test(NAME wine.server COMMAND sh -c
           "mkdir -p \"$TMPDIR\" && { wineserver -k; setsid -w wineserver -p; } </dev/null >/dev/null 2>&1; ${CMAKE_CROSSCOMPILING_EMULATOR} \"$0\" -V </dev/null >/dev/null 2>&1"
           $<TARGET_FILE:qirva>)
  set_tests_properties(wine.server PROPERTIES FIXTURES_SETUP wine
                       ENVIRONMENT "${qirva_wine_environment}")
  add_test(NAME wine.server.stop COMMAND sh -c "wineserver -k || true")
  set_tests_properties(wine.server.stop PROPERTIES FIXTURES_CLEANUP wine
                       ENVIRONMENT "${qirva_wine_environment}")
  # The exhaustive sweeps check no call of the system: Linux runs them.
  add_test(NAME unit COMMAND qirva_tests --gtest_brief=1 --gtest_filter=-*.Slow*)
  set(tests unit)
  # Each program runs with the server's TMPDIR, whatever the test gave it.
  # A server that went away (its socket gone) is started again as the
  # fixture starts it, so that the rest do not each start one.
  foreach(program qirva qirva-detect)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/wine/${program}
         CONTENT "#!/bin/sh
export TMPDIR=\"${qirva_wine_tmp}\"
if [ ! -S \"$TMPDIR/$(cat \"$WINEPREFIX/wineserver\" 2>/dev/null)/socket\" ]; then
  { setsid -w wineserver -p; ${CMAKE_CROSSCOMPILING_EMULATOR} \"$<TARGET_FILE:qirva>\" -V; } </dev/null >/dev/null 2>&1
fi
exec ${CMAKE_CROSSCOMPILING_EMULATOR} \"$<TARGET_FILE:${program}>\" \"$@\"
"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                          GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(wine ${CMAKE_CURRENT_BINARY_DIR}/wine)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cli/*_test.py)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    # The random differential run is a test of the coders, which Linux runs.
    if(name MATCHES "^differential_test$")
      continue()
    endif()
    set(programs ${wine}/qirva)
    if(name MATCHES "^(detect_test|detect_golden_test|archive_test|mixed_test)$")
      list(APPEND programs ${wine}/qirva-detect)
    endif()
    # Of the detector's tests, those of its dealings with the system: the
    # verdicts come from the same code on both systems, and the golden
    # table's run pins them under Wine.
    set(selected)
    if(name STREQUAL "detect_test")
      set(selected CommandLineTest BadInputTest StandardStreamsTest
                   UnknownOptionTest JsonTest ManualTest ReadWhatDecidesTest)
    endif()
    # The interpreter by its path: an imported target would be run under the
    # emulator too.
    add_test(NAME cli.${name}
             COMMAND ${Python3_EXECUTABLE} ${script} ${programs} ${selected})
    list(APPEND tests cli.${name})
  endforeach()
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine LABELS wine
                       ENVIRONMENT "${qirva_wine_environment}")
endfunction()
