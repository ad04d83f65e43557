# Two entry points for a fresh clone:
#   make run    builds the programs and starts VEXDB on the virtual lab board
#   make test   builds everything and runs every test
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all programs run test configure clean web web-serve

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

# The browser edition: the static site in $(BUILD)/web (needs emscripten and npm ci --prefix web).
web:
	JOBS=$(JOBS) bash web/build.sh $(BUILD)

WEB_PORT ?= 8000
web-serve: web
	@echo "Serving $(BUILD)/web at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C ends)"
	@cd $(BUILD)/web && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 || [ $$? -eq 130 ]

clean:
	rm -rf $(BUILD)
