# add_vexa_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2)
# Builds a GoogleTest executable with the project's options and registers it with CTest.
function(add_vexa_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main vexa_options)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  # Death tests start the test program again rather than fork it: a test may have a thread
  # running (the virtual boards' watcher), which a forked child would not have.
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe")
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
  add_test(NAME ${ARG_NAME}
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/golden/run_golden.py
                   --program $<TARGET_FILE:${program}> --bin-dir ${CMAKE_BINARY_DIR}/bin
                   --dir ${ARG_DIR})
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 600)
endfunction()

# add_python_test(name script [args...])
# Registers an end-to-end driver written in Python; it gets the build's bin folder as
# --bin-dir and passes when it exits 0.
function(add_python_test name script)
  add_test(NAME ${name}
           COMMAND ${Python3_EXECUTABLE} ${script} --bin-dir ${CMAKE_BINARY_DIR}/bin ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
