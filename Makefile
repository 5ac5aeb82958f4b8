# Front door to the CMake build. `make test` and `make demo` work on a fresh
# Debian machine: they install what is missing first (see `deps`).
BUILD ?= build
# A job per processor, at most 8 (the machines this is built on may have two
# cores; more jobs than 8 would only take memory).
JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); [ "$$n" -gt 8 ] && n=8; echo $$n)
CMAKE_FLAGS ?=

DEB_PACKAGES := cmake g++ make libgtest-dev octave liboctave-dev octave-parallel \
                clang libclang-rt-14-dev dataset-fashion-mnist \
                python3-numpy python3-sklearn python3-skimage python3-matplotlib \
                libopenblas0-pthread libblas3
# What each package provides, checked before anything is installed.
DEPS_PRESENT := command -v cmake >/dev/null && command -v g++ >/dev/null && \
    command -v octave-cli >/dev/null && command -v mkoctfile >/dev/null && \
    command -v clang++ >/dev/null && \
    test -f /usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3 && \
    test -f /usr/lib/x86_64-linux-gnu/blas/libblas.so.3 && \
    test -f /usr/include/gtest/gtest.h && \
    test -d /usr/share/datasets/fashion-mnist && \
    test -n "$$(ls -d /usr/share/octave/packages/parallel-* 2>/dev/null)" && \
    /usr/bin/python3 -c 'import sklearn, skimage, matplotlib' 2>/dev/null && \
    test -n "$$(find /usr/lib/llvm-*/lib/clang -name 'libclang_rt.fuzzer-x86_64.a' 2>/dev/null | head -n 1)"

.PHONY: all deps configure build mex test demo bench sanitize tsan fuzz package clean

all: build

deps:
	@if $(DEPS_PRESENT); then echo "deps: everything needed is installed"; \
	elif [ "$$(id -u)" = 0 ]; then \
	  echo "deps: installing $(DEB_PACKAGES)"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
	    apt-get install -y -qq --no-install-recommends $(DEB_PACKAGES) >/dev/null && \
	  echo "deps: installed"; \
	else \
	  echo "deps: some packages are missing and installing them needs root. Run:"; \
	  echo "  sudo apt-get install -y --no-install-recommends $(DEB_PACKAGES)"; \
	  exit 1; \
	fi

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

mex: configure
	@cmake --build $(BUILD) -j $(JOBS) --target mex

# Every test: C++ and Octave (ctest), the C++ tests again under ASan and UBSan
# and under ThreadSanitizer, and each fuzzer for FUZZ_SECONDS; every stage runs
# whatever the others did, and the summary names what failed or was skipped.
FUZZ_SECONDS ?= 60
test: deps
	@BUILD=$(BUILD) JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) MAKE=$(MAKE) bash tests/run_all.sh

# Only the modules (the `mex` target): the demo needs no tests or benchmark.
demo: deps mex
	@octave-cli --no-gui --quiet --no-history --eval "addpath('$(CURDIR)/toolbox'); addpath('$(CURDIR)/$(BUILD)/mex'); strokedemo('$(CURDIR)/out/demo')"

# Every bench/steps/*.sh in name order, each given the build and output folders.
bench: deps build
	@mkdir -p out/bench
	@for step in bench/steps/*.sh; do BUILD=$(BUILD) bash $$step out/bench || exit 1; done
	@echo "bench: reports and plots in out/bench/"

sanitize: deps
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DSTROKEBOX_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS) --target cpp_tests
	@cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
	  ./cpp_tests --gtest_brief=1

# The C++ tests under ThreadSanitizer: the threaded pursuit against one thread
# and the straightforward one, and two calls at once.
tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DSTROKEBOX_TSAN=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target cpp_tests
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ./cpp_tests --gtest_brief=1

fuzz: deps
	@bash fuzz/run.sh $(FUZZ_SECONDS)

package:
	@bash package/make_package.sh $(CURDIR)/out/package

clean:
	rm -rf $(BUILD) build-sanitize build-tsan build-fuzz out
