# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=

# The sanitized build of test-sanitize, and what its runs report.
SANITIZE_BUILD ?= build-asan
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0 \
               UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# make install: a stripped release built in a folder of its own, installed
# under PREFIX (DESTDIR in front of every path, for packaging).
PREFIX ?= /usr/local
DESTDIR ?=
RELEASE_BUILD ?= build-release

# The soak's size (make soak SOAK_NODES=4 SOAK_CALLS=200).
SOAK_NODES ?= 8
SOAK_CALLS ?= 1000
SOAK_SEED ?= 1

FUZZ_SECONDS ?= 60

.PHONY: all build demo install test test-sanitize soak bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash demo/run-demo.sh $(BUILD)/bin $(BUILD)/demo

install:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_BUILD) --prefix "$(PREFIX)" --strip

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 $(CTEST_FLAGS)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer
# (leaks fail too), except the strace cases: thousands of traced runs, each
# several times slower under the sanitizers.
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600 -LE 'strace|cluster' $(CTEST_FLAGS)

# Nodes logging calls for minutes with kills, packs and editor holds; prints
# the counts of lost, doubled and torn records (not part of the tests).
soak: build
	SOAK_NODES=$(SOAK_NODES) SOAK_CALLS=$(SOAK_CALLS) SOAK_SEED=$(SOAK_SEED) $(BUILD)/tests/pel_soak

bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DPEL_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	bash bench/run-benchmarks.sh $(BUILD)-bench/bin

# Builds the fuzz targets with clang in $(BUILD)-fuzz and runs each for
# FUZZ_SECONDS seconds on a copy of its corpus; fails on any finding.
fuzz:
	FUZZ_BUILD=$(BUILD)-fuzz bash fuzz/run-fuzzers.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(SANITIZE_BUILD) $(RELEASE_BUILD)
