# Two entry points for a fresh clone:
#   make run    builds the programs and starts VEXDB on the virtual lab board
#   make test   builds everything and runs every test
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all programs run test configure clean

PROGRAMS = vexdb gatelab boardchk mazerun delaycal bitsel truthtab labboard

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# A break (Ctrl-C, status 130) is an ordinary way to leave VEXDB, not a failure of make.
run: programs
	@$(BUILD)/bin/vexdb $(ARGS) || [ $$? -eq 130 ]

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
