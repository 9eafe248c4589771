# The two commands of the README: `make run` and `make test`. Both install what is
# missing first, so they work on a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# `make run EDITION=earlier` starts the earlier edition, vandrel-earlier.
EDITION    ?= current
WERROR     := $(if $(CI),ON,OFF)
CMAKE_ARGS := -G Ninja -DVANDREL_WERROR=$(WERROR)

.PHONY: all deps build build-asan run test test-build test-asan bench format clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Debug -DVANDREL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	scripts/run-demo $(BUILD) $(EDITION)

test-build: build
	cd $(BUILD) && ctest --output-on-failure -j 2

test-asan: build-asan
	cd $(ASAN_BUILD) && ctest --output-on-failure -j 2

test: test-build test-asan

bench: build
	scripts/run-bench $(BUILD)

format:
	find src sim tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
