# What `cmake --install` puts where (GNUInstallDirs, so --prefix and DESTDIR work as usual):
#   bin/                     the programs
#   share/man/man1/          their manual pages
#   share/doc/vexa-lab/      README.md, the examples and the copyright file
# Nothing in the installed programs refers back to the source or build tree. The manual pages'
# rule is in man/CMakeLists.txt.

install(TARGETS ${VEXA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package: `make package` gives vexa-lab_<version>_<arch>.deb, installing under /usr.
set(CPACK_PACKAGE_NAME ${VEXA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vexa lab maintainers")
set(CPACK_PACKAGE_CONTACT
    "Vexa lab maintainers <maintainers@users.noreply.c-seed-97da6bdc.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programs of a machine-organisation lab course")
# vexcheck is left out of a build without toml++ or nlohmann-json (vexcheck/CMakeLists.txt).
if(VEXA_VEXCHECK)
  set(vexa_count Nine)
  set(vexa_vexcheck_line
      "  vexcheck  checks submissions against an exercise's cases, for feedback and grading\n")
else()
  set(vexa_count Eight)
  set(vexa_vexcheck_line "")
endif()
set(CPACK_PACKAGE_DESCRIPTION
    "${vexa_count} console programs for a laboratory course on machine organisation and\n"
    "low-level programming, for Linux terminals:\n"
    "\n"
    "  vexdb     simulator and debugger of the Vexa teaching processor\n"
    "  gatelab   boolean functions, truth tables and logic simulation\n"
    "  boardchk  tester for the lab board (eight LEDs, four switches)\n"
    "  mazerun   maze digger and solver on coroutines\n"
    "  delaycal  busy-loop calibration against the timer tick\n"
    "  bitsel    evaluator of a boolean function from its function number\n"
    "  truthtab  the same, through a truth table\n"
    "  labboard  panel of the virtual lab board\n"
    "${vexa_vexcheck_line}"
    "\n"
    "The board programs drive the lab board on a parallel printer port, or a\n"
    "virtual board that labboard shows in a second terminal.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
