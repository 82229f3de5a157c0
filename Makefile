# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=

# The sanitized build of test-sanitize, and what its runs report.
SANITIZE_BUILD ?= build-asan
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0 \
               UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The soak's size (make soak SOAK_NODES=4 SOAK_CALLS=200).
SOAK_NODES ?= 8
SOAK_CALLS ?= 1000
SOAK_SEED ?= 1

.PHONY: all build demo test test-sanitize soak bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash demo/run-demo.sh $(BUILD)/bin $(BUILD)/demo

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

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(SANITIZE_BUILD)
