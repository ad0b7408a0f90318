# Front door of the build. `make run` builds and starts Torvane; `make test` builds and
# runs every test against the real test servers. Both install what is missing first.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# Let ccache share its cache between checkouts in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps deps-test deps-bench check configure build run test bench asan clean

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

configure:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(BUILD).configure.log 2>&1 || (cat $(BUILD).configure.log; exit 1)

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

asan: deps-test
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVANE_SANITIZE=ON > $(ASAN_BUILD).configure.log 2>&1 || (cat $(ASAN_BUILD).configure.log; exit 1)
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@scripts/run-tests $(ASAN_BUILD) -LE 'ui|x11'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BUILD).configure.log $(ASAN_BUILD).configure.log
