# make run    installs the missing Debian packages for building and running,
#             builds and starts the monitor
# make test   adds the tests' packages, then runs every test (GUI tests under
#             their own Xvfb)
# make bench  adds the benchmarks' peers, then runs the benchmarks, each beside
#             its peer
# make fuzz   adds clang, then runs the fuzz targets, a short run each
# make package                 adds the packaging tools, then builds the Debian
#                              package vantrel_<version>_<arch>.deb in $(BUILD)
# make install PREFIX=/opt/x   the same files without a package (default /usr/local)
# The package groups are in packaging/debian-packages.txt; scripts/install-deps.sh
# installs them without starting or enabling any service.
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: all deps deps-test deps-bench deps-fuzz deps-package configure build run test bench fuzz package install clean

all: build

deps:
	@scripts/install-deps.sh build run
# After deps, so that two installations never run at once under make -j.
deps-test: deps
	@scripts/install-deps.sh build run test package
deps-bench: deps
	@scripts/install-deps.sh build run bench
deps-fuzz:
	@scripts/install-deps.sh build fuzz
deps-package: deps
	@scripts/install-deps.sh build run package

LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# A first configure builds neither the tests nor the benchmarks (their
# packages may be missing); make test and make bench switch them on.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) \
	  -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/vantrel --data-folder

test: deps-test configure
	cmake -S . -B $(BUILD) -DVANTREL_BUILD_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	scripts/run-tests.sh $(BUILD)

bench: deps-bench configure
	cmake -S . -B $(BUILD) -DVANTREL_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	bench/run.sh $(BUILD)

fuzz: deps-fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF -DVANTREL_BUILD_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

package: deps-package build
	cd $(BUILD) && cpack -G DEB

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
