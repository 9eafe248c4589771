# The two commands of the README: `make run` and `make test`. Both install what is
# missing first, so they work on a fresh Debian 12 machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzzer runs: `make fuzz` runs them long, `make test` for 30 seconds each.
FUZZ_SECONDS ?= 600
SOAK_SECONDS ?= 1200
JOBS       ?= $(shell nproc)
# `make run EDITION=earlier` starts the earlier edition, vandrel-earlier.
EDITION    ?= current
WERROR     := $(if $(CI),ON,OFF)
CMAKE_ARGS := -G Ninja -DVANDREL_WERROR=$(WERROR)

.PHONY: all deps build build-asan build-fuzz run test test-build test-asan test-fuzz fuzz bench soak flap-soak package format clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_ARGS) -DCMAKE_BUILD_TYPE=Debug -DVANDREL_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The fuzzers build with clang (libFuzzer and its sanitizers); the other builds stay gcc.
# Warnings are not errors here: clang's differ from gcc's, which the CI builds hold to.
build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

run: build
	scripts/run-demo $(BUILD) $(EDITION)

test-build: build
	cd $(BUILD) && ctest --output-on-failure -j 2

test-asan: build-asan
	cd $(ASAN_BUILD) && ctest --output-on-failure -j 2

test-fuzz: build-fuzz
	scripts/run-fuzz $(FUZZ_BUILD) 30

fuzz: build-fuzz
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

test: test-build test-asan test-fuzz

# The Debian package (build/vandrel_VERSION_ARCH.deb), with CPack.
package: build
	cmake --build $(BUILD) --target package

bench: build
	scripts/run-bench $(BUILD)

soak: build
	$(BUILD)/bench/vandrel_soak $(SOAK_SECONDS)

# A discharge with the simulator killed and started again about once a minute for a quarter
# of an hour: the capacity counted against the charge the analyzer moved (within 2 %).
flap-soak: build
	QT_QPA_PLATFORM=offscreen VANDREL_FLAP_SECONDS=900 $(BUILD)/tests/e2e_glitch_tests \
		--gtest_filter=GlitchEndToEnd.CapacityMatchesTheChargeMovedWhileFlapping

format:
	find src sim tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
