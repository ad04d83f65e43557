"""The package's programs as the installing tests expect them, named here once."""

# The programs that take a printer port argument, those that take no arguments, the panel and
# the checker (which takes an exercise and submissions).
PORT_PROGRAMS = ["vexdb", "gatelab", "boardchk"]
PLAIN_PROGRAMS = ["mazerun", "delaycal", "bitsel", "truthtab"]
PROGRAMS = PORT_PROGRAMS + PLAIN_PROGRAMS + ["labboard", "vexcheck"]
