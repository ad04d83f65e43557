# Two entry points for a fresh clone:
#   make run    builds the programs and starts VEXDB on the virtual lab board
#   make test   builds everything and runs every test
# and for installing:
#   make install [PREFIX=/usr/local] [DESTDIR=...]   the programs, manual pages and documents
#   make package                                      vexa-lab_<version>_<arch>.deb in this folder
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

# The build's own make runs below this one: no "Entering directory" lines, no line per target.
MAKEFLAGS += --no-print-directory
BUILD_TOOL = cmake --build $(BUILD) -j $(JOBS)

.PHONY: all programs run test golden-update configure install package clean web web-dist web-serve

all: configure
	@$(BUILD_TOOL)

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TARGET_MESSAGES=OFF \
	  $(CMAKE_FLAGS) >/dev/null

programs: configure
	@$(BUILD_TOOL) --target programs

# A break (Ctrl-C, status 130) is an ordinary way to leave VEXDB, not a failure of make.
run: programs
	@$(BUILD)/bin/vexdb $(ARGS) || [ $$? -eq 130 ]

# Without GoogleTest or Python 3 the configure leaves the tests out and says why in a file. A
# test that is skipped says why in its folder; the summary ends with those lines.
test: all
	$(if $(wildcard $(BUILD)/tests-disabled.txt),$(error $(file <$(BUILD)/tests-disabled.txt)))
	@rm -f $(BUILD)/test-folders/*/skipped.txt
	@status=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || status=$$?; \
	  cat $(BUILD)/test-folders/*/skipped.txt 2>/dev/null; exit $$status

# Writes the golden transcripts anew from the programs as built and shows each change, for a
# change of output that is meant; review it with git diff. CASES=tests/golden/vexdb takes one
# folder. A folder's program is its name up to the first underscore (vexdb_files: vexdb).
golden-update: programs
	@for dir in $(or $(CASES),$(wildcard tests/golden/*/)); do \
	  name=$$(basename $$dir); \
	  python3 tests/golden/run_golden.py --update --program $(BUILD)/bin/$${name%%_*} \
	    --bin-dir $(BUILD)/bin --dir $$dir || exit 1; \
	done

# cmake --install lists what it installed in the build folder; after `sudo make install` that list
# goes back to the folder's owner, whose next install or package rewrites it.
install: programs
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)
	@chown --reference=$(BUILD) $(BUILD)/install_manifest.txt 2>/dev/null || true

# CPack's own working files stay in the build folder; the package itself comes here.
package: programs
	@rm -f $(BUILD)/packages/*.deb
	@mkdir -p $(BUILD)/packages
	@cpack --config $(BUILD)/CPackConfig.cmake -G DEB -B $(BUILD)/packages \
	  >$(BUILD)/packages/cpack.log 2>&1 || { cat $(BUILD)/packages/cpack.log >&2; exit 1; }
	@cp $(BUILD)/packages/*.deb .
	@ls $(BUILD)/packages/*.deb | sed 's|.*/|made |'

# The browser edition: the static site in $(BUILD)/web (needs emscripten and npm ci --prefix web);
# WEB_EXAMPLES=folder gives every visitor that folder's files (default examples/). web-dist packs
# the site as one zip for any static server.
web:
	JOBS=$(JOBS) WEB_EXAMPLES="$(WEB_EXAMPLES)" bash web/build.sh $(BUILD)

web-dist:
	JOBS=$(JOBS) WEB_EXAMPLES="$(WEB_EXAMPLES)" bash web/build.sh $(BUILD) dist

WEB_PORT ?= 8000
web-serve: web
	@echo "Serving $(BUILD)/web at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C ends)"
	@cd $(BUILD)/web && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 || [ $$? -eq 130 ]

clean:
	rm -rf $(BUILD)
