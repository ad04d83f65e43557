# The package's programs, one row each. Everything that lists the programs reads these rows: the
# folders the build enters, the install rules and the .deb's description, the manual pages, the
# tests' folders, and, through the programs.json written below, the Python tests and the page's
# picker and browser tests.
#
#   vexa_program(name FOLDER folder SUMMARY text [PORT] [SCREEN] [OPTIONS] [STANDALONE] [SITE]
#                [PAGE label])
#     FOLDER      the source folder that builds it, and the folder of its tests under tests/
#     SUMMARY     what it is, in one line (the .deb's description lists it)
#     PORT        drives the lab board on the printer port that its one argument names
#     SCREEN      shows the 80 x 25 screen, so it needs a terminal that can address the cursor
#     OPTIONS     takes options of its own; a program with neither PORT nor OPTIONS takes no
#                 arguments
#     STANDALONE  links nothing of the package's own and reads standard input with the C library
#     SITE        a module of the browser edition that the page runs itself, not in its picker
#     PAGE        a program of the browser edition, shown in its picker with this label
#
# A program's row, its folder (with a CMakeLists.txt that adds the executable of that name),
# tests/<folder>/ and man/<name>.1.in are all that adding a program takes.
#
# After the rows: VEXA_PROGRAMS (every name, in the order of the rows), VEXA_PROGRAM_FOLDERS
# (their folders, once each), VEXA_PAGE_PROGRAMS and VEXA_PAGE_FOLDERS (the browser edition's),
# and VEXA_PROGRAM_<name>_<FIELD> for each field (a flag is TRUE or FALSE).

set(VEXA_PROGRAMS)
set(VEXA_PROGRAM_FOLDERS)
set(VEXA_PAGE_PROGRAMS)
set(VEXA_PAGE_FOLDERS)
set(vexa_program_flags PORT SCREEN OPTIONS STANDALONE SITE)

macro(vexa_program name)
  cmake_parse_arguments(vexa_row "${vexa_program_flags}" "FOLDER;SUMMARY;PAGE" "" ${ARGN})
  if(NOT vexa_row_FOLDER OR NOT vexa_row_SUMMARY OR vexa_row_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vexa_program(${name}): needs FOLDER and SUMMARY, and knows no "
                        "'${vexa_row_UNPARSED_ARGUMENTS}'")
  endif()
  list(APPEND VEXA_PROGRAMS ${name})
  list(APPEND VEXA_PROGRAM_FOLDERS ${vexa_row_FOLDER})
  list(REMOVE_DUPLICATES VEXA_PROGRAM_FOLDERS)
  set(VEXA_PROGRAM_${name}_FOLDER ${vexa_row_FOLDER})
  set(VEXA_PROGRAM_${name}_SUMMARY "${vexa_row_SUMMARY}")
  set(VEXA_PROGRAM_${name}_PAGE "${vexa_row_PAGE}")
  foreach(flag ${vexa_program_flags})
    if(vexa_row_${flag})
      set(VEXA_PROGRAM_${name}_${flag} TRUE)
    else()
      set(VEXA_PROGRAM_${name}_${flag} FALSE)
    endif()
  endforeach()
  if(vexa_row_PAGE OR vexa_row_SITE)
    list(APPEND VEXA_PAGE_PROGRAMS ${name})
    list(APPEND VEXA_PAGE_FOLDERS ${vexa_row_FOLDER})
    list(REMOVE_DUPLICATES VEXA_PAGE_FOLDERS)
  endif()
endmacro()

vexa_program(vexdb FOLDER vexdb PORT
             SUMMARY "simulator and debugger of the Vexa teaching processor"
             PAGE "simulator and debugger")
vexa_program(gatelab FOLDER gatelab PORT SCREEN
             SUMMARY "boolean functions, truth tables and logic simulation"
             PAGE "boolean function lab")
vexa_program(boardchk FOLDER boardchk PORT
             SUMMARY "tester for the lab board (eight LEDs, four switches)"
             PAGE "lab board tester")
vexa_program(mazerun FOLDER mazerun SCREEN
             SUMMARY "maze digger and solver on coroutines"
             PAGE "maze")
vexa_program(delaycal FOLDER delaycal
             SUMMARY "busy-loop calibration against the timer tick"
             PAGE "delay calibration")
vexa_program(bitsel FOLDER evaluators STANDALONE
             SUMMARY "evaluator of a boolean function from its function number"
             PAGE "function number evaluator")
vexa_program(truthtab FOLDER evaluators STANDALONE
             SUMMARY "the same, through a truth table"
             PAGE "truth table evaluator")
vexa_program(labboard FOLDER labboard SCREEN OPTIONS
             SUMMARY "panel of the virtual lab board")

# vexcheck reads TOML with toml++ and writes JSON with nlohmann-json, both header-only (Debian's
# libtomlplusplus-dev and nlohmann-json3-dev); where either is missing the package is built
# without it. The browser edition takes the host's copies: emscripten's sysroot has neither.
if(EMSCRIPTEN)
  set(vexa_host_headers PATHS /usr/local/include /usr/include NO_CMAKE_FIND_ROOT_PATH)
endif()
find_path(VEXA_TOMLPLUSPLUS_DIR toml++/toml.h ${vexa_host_headers})
find_path(VEXA_NLOHMANN_JSON_DIR nlohmann/json.hpp ${vexa_host_headers})
if(VEXA_TOMLPLUSPLUS_DIR AND VEXA_NLOHMANN_JSON_DIR)
  vexa_program(vexcheck FOLDER vexcheck OPTIONS SITE
               SUMMARY "checks submissions against an exercise, for feedback and grading")
else()
  set(vexa_missing)
  if(NOT VEXA_TOMLPLUSPLUS_DIR)
    list(APPEND vexa_missing "toml++ (libtomlplusplus-dev)")
  endif()
  if(NOT VEXA_NLOHMANN_JSON_DIR)
    list(APPEND vexa_missing "nlohmann-json (nlohmann-json3-dev)")
  endif()
  list(JOIN vexa_missing " and " vexa_missing)
  message(STATUS "vexcheck is left out: this machine lacks ${vexa_missing}")
endif()

# programs.json: the rows for the JavaScript and Python sides, in their order.
#   [{"name": "vexdb", "title": "VEXDB", "folder": "vexdb", "summary": "...", "port": true,
#     "screen": false, "options": false, "standalone": false, "page": "..." or null}, ...]
function(vexa_write_programs_json path)
  set(rows)
  foreach(name ${VEXA_PROGRAMS})
    string(TOUPPER ${name} title)
    set(row "\"name\": \"${name}\", \"title\": \"${title}\"")
    foreach(field FOLDER SUMMARY PAGE)
      string(TOLOWER ${field} key)
      set(value "${VEXA_PROGRAM_${name}_${field}}")
      if(field STREQUAL "PAGE" AND value STREQUAL "")
        string(APPEND row ", \"${key}\": null")
      else()
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        string(APPEND row ", \"${key}\": \"${value}\"")
      endif()
    endforeach()
    foreach(flag ${vexa_program_flags})
      string(TOLOWER ${flag} key)
      if(VEXA_PROGRAM_${name}_${flag})
        string(APPEND row ", \"${key}\": true")
      else()
        string(APPEND row ", \"${key}\": false")
      endif()
    endforeach()
    list(APPEND rows "  {${row}}")
  endforeach()
  list(JOIN rows ",\n" body)
  # Written only when the text changes, so that what depends on it is not made again for nothing.
  file(CONFIGURE OUTPUT ${path} CONTENT "[\n${body}\n]\n" @ONLY)
endfunction()
