# make        build (installs missing build packages first)
# make run    build and start the program in this terminal
# make test   build and run every test
# make bench  build and run the benchmarks
# make sanitize  build and run every test under ASan and UBSan
# make web-kernels-test  only the checks that the WebAssembly build's
#                        arithmetic gives the native bits
# make web-kernels-bench the largest run's training work timed natively and
#                        in WebAssembly under Node, plain and vector kernels

BUILD    ?= build
SANBUILD ?= build-sanitize
WERROR   ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test bench sanitize deps deps-web web-kernels-test web-kernels-bench clean

all: build

deps:
	@bash tools/setup.sh

deps-web:
	@bash tools/setup.sh --web

build: deps
	@cmake -S . -B $(BUILD) -DMN_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/musternetz

test: deps-web build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

web-kernels-test: deps-web build
	ctest --test-dir $(BUILD) --output-on-failure -R WasmSameness

web-kernels-bench: deps-web
	@cmake -S . -B $(BUILD) -DMN_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target largest_run_native largest_run_wasm
	@echo "Native:"
	@./$(BUILD)/net/tests/wasm/largest_run_native
	@echo "WebAssembly under Node:"
	@node --no-experimental-fetch $(BUILD)/net/tests/wasm/largest_run.js

bench: deps
	@cmake -S . -B $(BUILD) -DMN_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target musternetz_bench
	./$(BUILD)/bench/musternetz_bench

sanitize: deps-web
	@cmake -S . -B $(SANBUILD) -DMN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DMN_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SANBUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SANBUILD)
