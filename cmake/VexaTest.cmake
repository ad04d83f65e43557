# Every test is registered through vexa_register_test, which gives it one of the labels below and
# a timeout, so that one kind of test runs alone (ctest -L unit):
#   unit      in-process tests (GoogleTest, the fuzz corpus replay); seconds in all
#   golden    console programs end to end through redirected standard input and output
#   terminal  programs end to end in a pseudo-terminal or in tmux
#   package   the installed package: install rules, the .deb, the manual pages, a build without
#             the test tools
#   browser   the browser edition in a headless browser
set(VEXA_TEST_LABELS unit golden terminal package browser)

# vexa_register_test(name LABEL label TIMEOUT seconds COMMAND command [args...])
function(vexa_register_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT ARG_LABEL IN_LIST VEXA_TEST_LABELS)
    message(FATAL_ERROR "test ${name}: LABEL must be one of ${VEXA_TEST_LABELS}")
  endif()
  # Every test runs through tests/support/isolated.py, with a private XDG_STATE_HOME and
  # XDG_RUNTIME_DIR under build/test-folders/<name>: no test touches the user's history or boards.
  list(GET ARG_COMMAND 0 program)
  if(TARGET ${program})
    list(POP_FRONT ARG_COMMAND)
    list(PREPEND ARG_COMMAND $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${name}
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/isolated.py
                   ${CMAKE_BINARY_DIR}/test-folders/${name} ${ARG_COMMAND})
  # tests/support/user_folders.py records the user's own folders before the tests and compares
  # them after; a test run alone (ctest -R) brings the pair along.
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
                       FIXTURES_REQUIRED user_folders)
endfunction()

# add_vexa_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [HOST memory])
# Builds a GoogleTest executable with the project's options and registers it as a unit test.
# HOST memory runs it on the platform's memory host (platform/host/memory/memoryhost.h) instead
# of the build's own.
function(add_vexa_test name)
  cmake_parse_arguments(ARG "" "HOST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main vexa_options)
  if(ARG_HOST)
    set_target_properties(${name} PROPERTIES VEXA_HOST ${ARG_HOST})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  vexa_register_test(${name} LABEL unit TIMEOUT 300 COMMAND ${name})
  # Death tests start the test program again rather than fork it: a test may have a thread
  # running (the virtual boards' watcher), which a forked child would not have.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe")
endfunction()

# add_golden_tests(program DIR dir [NAME test-name])
# Runs every <case>.in of dir through the program and compares its output byte for byte
# with <case>.out (see tests/golden/run_golden.py for the optional companion files). The test is
# golden_<program> unless NAME gives another (for a second folder of the same program).
function(add_golden_tests program)
  cmake_parse_arguments(ARG "" "DIR;NAME" "" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME golden_${program})
  endif()
  vexa_register_test(${ARG_NAME} LABEL golden TIMEOUT 600
                     COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/golden/run_golden.py
                             --program $<TARGET_FILE:${program}> --bin-dir ${CMAKE_BINARY_DIR}/bin
                             --dir ${ARG_DIR})
endfunction()

# add_python_test(name script [LABEL label] [args...])
# Registers an end-to-end driver written in Python; it gets the build's bin folder as
# --bin-dir and passes when it exits 0. Its label is terminal unless LABEL names another: golden
# for a driver that only redirects standard input and output, package for one that installs.
function(add_python_test name script)
  cmake_parse_arguments(ARG "" "LABEL" "" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL terminal)
  endif()
  vexa_register_test(${name} LABEL ${ARG_LABEL} TIMEOUT 600
                     COMMAND ${Python3_EXECUTABLE} ${script} --bin-dir ${CMAKE_BINARY_DIR}/bin
                             ${ARG_UNPARSED_ARGUMENTS})
endfunction()
