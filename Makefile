# Front door of the build. `make run` builds and starts Torvane; `make test` builds and
# runs every test against the real test servers. Both install what is missing first.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CLANG_BUILD ?= build-clang
TSAN_BUILD ?= build-tsan
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 20
# The test binaries of the threaded cores: SSH manager and sessions, the terminal's event loop and
# pump, the blocking pool, the IPC server, the database task paths. `make tsan` runs their tests;
# the fuzz corpora replay single-threaded parsers whose binaries it does not build.
TSAN_TARGETS ?= tarvo_core_tests tarvo_core_server_tests terminal_core_tests tarvo_link_tests \
  torvane_tests tarvo_db_tests tarvo_db_server_tests
JOBS ?= $(shell nproc)
# Let ccache share its cache between checkouts in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps deps-test deps-bench check configure build run test bench asan asan-all fuzz clang tsan clean

all: build

deps:
	@scripts/install-deps

deps-test:
	@scripts/install-deps --test

deps-bench:
	@scripts/install-deps --bench

# Format and layering checks; CI runs them first through `make test`.
check: deps-test
	@scripts/check-format
	@scripts/check-layering

# Configures only when the build folder is new or these arguments changed; after that, ninja
# runs CMake again by itself whenever a CMakeLists.txt or a file it reads changes. Line tables
# only (-g1): backtraces keep file and line, and the build folder and its links stay small.
CONFIGURE_ARGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_DEBUG_INFO=-g1
configure:
	@if [ ! -f $(BUILD)/build.ninja ] || [ "$$(cat $(BUILD)/.configure-args 2>/dev/null)" != '$(CONFIGURE_ARGS)' ]; then \
	  cmake -S . -B $(BUILD) $(CONFIGURE_ARGS) > $(BUILD).configure.log 2>&1 || { cat $(BUILD).configure.log; exit 1; }; \
	  echo '$(CONFIGURE_ARGS)' > $(BUILD)/.configure-args; \
	fi

build: deps configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/torvane/torvane

test: deps-test check configure
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/run-tests $(BUILD)

bench: deps-bench configure
	@cmake --build $(BUILD) -j $(JOBS) --target torvane_benchmarks
	@scripts/run-benchmarks $(BUILD)

# AddressSanitizer + UBSan: `asan` builds and runs the tests that need no display and those that
# draw off screen (the ui label); `asan-all` every test, the x11 label included (the ui and x11
# tests without leak checking: see cmake/Torvane.cmake). CI runs `asan` after `make test` and
# `make fuzz`. -O1 with line tables only keeps the build and the run short while every report
# still names file and line; warnings fail the normal build, not this one.
ASAN_CONFIGURE = cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DTORVANE_SANITIZE=ON -DTORVANE_BENCH=OFF -DTORVANE_WERROR=OFF > $(ASAN_BUILD).configure.log 2>&1 || (cat $(ASAN_BUILD).configure.log; exit 1)
ASAN_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

asan: deps-test
	@$(ASAN_CONFIGURE)
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target torvane_headless_tests torvane_offscreen_tests
	@$(ASAN_ENV) scripts/run-tests $(ASAN_BUILD) -L 'unit|server|ui'

asan-all: deps-test
	@$(ASAN_CONFIGURE)
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@$(ASAN_ENV) scripts/run-tests $(ASAN_BUILD)

# The fuzz targets under libFuzzer (clang 16, AddressSanitizer + UBSan), FUZZ_SECONDS each;
# `make test` replays their corpora.
fuzz: deps-test
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_FUZZ=ON -DTORVANE_BENCH=OFF > $(FUZZ_BUILD).configure.log 2>&1 || (cat $(FUZZ_BUILD).configure.log; exit 1)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target torvane_fuzzers
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The second compiler: the tests that need no display, built and run with clang 16 (the
# binaries of the ui and x11 labels are not built, and ctest's label filter leaves them out).
clang: deps-test
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_BENCH=OFF > $(CLANG_BUILD).configure.log 2>&1 || (cat $(CLANG_BUILD).configure.log; exit 1)
	@cmake --build $(CLANG_BUILD) -j $(JOBS) --target torvane_headless_tests
	@scripts/run-tests $(CLANG_BUILD) -L 'unit|server'

# ThreadSanitizer over the tests of the threaded cores (TSAN_TARGETS; the binaries not built
# are listed by ctest without a label and so left out).
tsan: deps-test
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_TSAN=ON -DTORVANE_BENCH=OFF > $(TSAN_BUILD).configure.log 2>&1 || (cat $(TSAN_BUILD).configure.log; exit 1)
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" scripts/run-tests $(TSAN_BUILD) -L 'unit|server' -E '^FuzzCorpus\.'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(CLANG_BUILD) $(TSAN_BUILD) *.configure.log
