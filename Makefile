# SPDX-License-Identifier: MIT
# Wrapper around CMake/Ninja. `make run` and `make test` do all the set-up on
# a fresh Debian 12 machine: missing packages are installed first.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench pictures install uninstall deb clean

all: build

# With CMAKE_FLAGS=-DMEMKITE_TESTS=OFF the tests' libraries are not needed.
deps:
	@scripts/install-deps.sh $(if $(findstring MEMKITE_TESTS=OFF,$(CMAKE_FLAGS)),build)

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	@ninja -C $(BUILD) -j $(JOBS)

# Builds the program alone (not the tests) and starts it: on the built-in
# simulated console unless MEMKITE_LINK is set (`MEMKITE_LINK=card make run`).
run: configure
	@ninja -C $(BUILD) -j $(JOBS) memkite
	MEMKITE_LINK=$${MEMKITE_LINK:-sim} ./$(BUILD)/memkite $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps.sh bench
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEMKITE_BENCH=ON -DMEMKITE_TESTS=ON >/dev/null
	@ninja -C build-bench benches memkite
	@bench/run.sh build-bench

# Remakes docs/screen-*.png from the built program (tmux and headless
# Chromium; installs them when missing).
pictures: build
	@BUILD=$(BUILD) scripts/make-pictures.sh

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@if [ -f $(BUILD)/install_manifest.txt ]; then xargs -d '\n' rm -fv < $(BUILD)/install_manifest.txt; else echo "nothing installed from $(BUILD)"; fi

# The Debian package: build-deb/memkite_<version>-1_<arch>.deb (and its
# -dbgsym), built from the tracked files and checked with lintian.
deb:
	@scripts/install-deps.sh deb
	@scripts/make-deb.sh

clean:
	rm -rf $(BUILD) build-*
