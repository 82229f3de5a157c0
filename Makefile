# What the README's two commands run once the packages are there (./demo.sh
# runs `make demo`, ./test.sh `make test`), and the other targets.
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

.PHONY: all build programs demo install uninstall test test-sanitize soak bench fuzz format format-check clean

all: build

# Everything, the tests included.
build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The programs only. A build folder configured here first leaves the
# tests out (GoogleTest is not needed); one that holds them keeps them.
programs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target programs

demo: programs
	bash demo/run-demo.sh $(BUILD)/bin $(BUILD)/demo

install:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_BUILD) --prefix "$(PREFIX)" --strip

# Removes the files the last make install put in place (its
# install_manifest.txt; DESTDIR as given to make install) and the suite's
# documentation folder.
uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(RELEASE_BUILD) --target uninstall

# ctest in build folder $(1) with extra arguments $(2), then the tests it
# skipped, each with its reason; the status is ctest's.
run_ctest = cd $(1) && $(2) ctest --output-on-failure -j $(JOBS) --timeout 600 \
	  --output-junit "$(abspath $(1))/Testing/results.xml" $(3) $(CTEST_FLAGS); \
	status=$$?; bash "$(CURDIR)/tests/skip-report.sh" "$(abspath $(1))/Testing/results.xml"; \
	exit $$status

test: build
	$(call run_ctest,$(BUILD),,)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer
# (leaks fail too), except the strace cases: thousands of traced runs, each
# several times slower under the sanitizers.
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(call run_ctest,$(SANITIZE_BUILD),$(SANITIZE_ENV),-LE 'strace|cluster')

# Nodes logging calls for minutes with kills, packs and editor holds; prints
# the counts of lost, doubled and torn records (not part of the tests).
soak: build
	SOAK_NODES=$(SOAK_NODES) SOAK_CALLS=$(SOAK_CALLS) SOAK_SEED=$(SOAK_SEED) $(BUILD)/tests/pel_soak

# make bench: the figures of every build a user may make, the default one
# (RelWithDebInfo, -O2, as make build) and the release (Release, -O3, as
# make install), each with GCC and with clang, built in folders of their
# own and measured one after the other in one run (bench/run-benchmarks.sh).
BENCH_BUILDS ?= gcc:RelWithDebInfo gcc:Release clang:RelWithDebInfo clang:Release

bench:
	set -e; builds=""; for b in $(BENCH_BUILDS); do \
	  compiler=$${b%%:*}; type=$${b#*:}; dir=$(BUILD)-bench-$$compiler-$$type; \
	  case $$compiler in clang) cc=clang; cxx=clang++;; *) cc=gcc; cxx=g++;; esac; \
	  cmake -S . -B $$dir -DCMAKE_BUILD_TYPE=$$type -DPEL_BENCH=ON -DBUILD_TESTING=OFF \
	    -DCMAKE_C_COMPILER=$$cc -DCMAKE_CXX_COMPILER=$$cxx; \
	  cmake --build $$dir -j $(JOBS); \
	  builds="$$builds $$compiler:$$type=$$dir/bin"; \
	done; bash bench/run-benchmarks.sh $$builds

# Builds the fuzz targets with clang in $(BUILD)-fuzz and runs each for
# FUZZ_SECONDS seconds on a copy of its corpus; fails on any finding.
fuzz:
	FUZZ_BUILD=$(BUILD)-fuzz bash fuzz/run-fuzzers.sh $(FUZZ_SECONDS)

# The tree's C++ in its format (.clang-format); format-check changes nothing
# and fails on the first file that differs.
FORMATTED = git ls-files -z '*.cc' '*.h' '*.c'
format:
	$(FORMATTED) | xargs -0 clang-format -i
format-check:
	$(FORMATTED) | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-bench-* $(BUILD)-fuzz $(SANITIZE_BUILD) $(RELEASE_BUILD)
