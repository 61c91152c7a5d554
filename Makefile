# The two everyday commands:
#   make run    set up, build and start the desktop program
#   make test   set up, build and run every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test bench clean

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The user's programs folder (where pipx puts edge-tts) on the search path,
# as a login session has it once the folder exists.
run: build
	PATH="$$HOME/.local/bin:$$PATH" $(BUILD)/bin/Tolvane

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@for b in $(BUILD)/bin/bench_*; do echo "== $$b"; $$b; done
	@scripts/npm-ci.sh tests/e2e
	@scripts/motor-three.sh
	@for b in bench/*.js; do echo "== $$b"; node $$b; done

clean:
	rm -rf $(BUILD)
