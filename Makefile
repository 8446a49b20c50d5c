# make        build the program (installs missing build packages first)
# make run    build the program and start it in this terminal; ARGS passes
#             options, e.g. make run ARGS='--zeitlupe=30'
# make test   build and run every test (installs GoogleTest, the browser
#             build's packages and the browser first)
# make bench  build and run the benchmarks, the page in each browser included
# make sanitize  build and run every test under ASan and UBSan
# make install   build, then install the program to $(PREFIX)/bin and its manual
#                page to $(PREFIX)/share/man/man1 (PREFIX=/usr/local by default;
#                DESTDIR=folder puts the files below that folder instead of /)
# make web-kernels-test  only the checks that the WebAssembly build's
#                        arithmetic gives the native bits
# make web-kernels-bench the largest run's training work timed natively and
#                        in WebAssembly under Node, plain and vector kernels
# make sigmoid-check     the browser kernels' quick sigmoid against Sigmoid
#                        on all 2^32 floats (about a minute on many cores)
# make web    build the page (Emscripten) into $(WEB): static files only
# make serve  build the page and serve it on http://$(HOST):$(PORT)/
#             (HOST=0.0.0.0 serves it to the machine's networks, for a class,
#             and prints the address to open with its QR code)
# make fuzz   fuzz the key decoder for FUZZ_SECONDS (clang, libFuzzer; installs clang)

BUILD    ?= build
SANBUILD ?= build-sanitize
WERROR   ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
DESTDIR  ?=
WEB      ?= build-web
WEBBUILD ?= build-emscripten
PORT     ?= 8080
HOST     ?= 127.0.0.1
# Debian's em++ runs on Debian's node modules, whichever node is on the path.
EMENV    := NODE_PATH=/usr/share/nodejs
FUZZBUILD    ?= build-fuzz
FUZZ_SECONDS ?= 60
# Options for the program started by make run.
ARGS     ?=

.PHONY: all build build-all run test bench sanitize install deps deps-tests deps-web deps-browser web serve web-kernels-test web-kernels-bench sigmoid-check clean fuzz fuzz-deps

all: build

# What the program needs; GoogleTest and Google Benchmark as well; the
# browser build's packages; and everything the tests use.
deps:
	@bash tools/setup.sh

deps-tests:
	@bash tools/setup.sh --tests

deps-web:
	@bash tools/setup.sh --web

deps-browser:
	@bash tools/setup.sh --tests --web --browser

# The npm packages, exactly as the lock files say: what the page is built
# and served with (web/), and the browsers' drivers for its tests and
# benchmarks (web/tests/), installed only for those.
web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	@cd web && npm ci --no-audit --no-fund

web/tests/node_modules/.package-lock.json: web/tests/package.json web/tests/package-lock.json
	@cd web/tests && npm ci --no-audit --no-fund

# One build of the page: $(1) the CMake folder, $(2) the page's folder, $(3)
# more CMake options.
define web-build
	@$(EMENV) emcmake cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=Release \
	  -DMN_WEB_SITE=$(abspath $(2)) -DMN_WERROR=$(WERROR) $(3) >/dev/null
	@$(EMENV) cmake --build $(1) -j $(JOBS)
endef

web: deps-web web/node_modules/.package-lock.json
	$(call web-build,$(WEBBUILD),$(WEB))
	@echo "The page is in $(WEB)/."

serve: web
	@node web/serve.js $(WEB) $(PORT) $(HOST)

# The program alone: neither GoogleTest nor Google Benchmark needed.
build: deps
	@cmake -S . -B $(BUILD) -DMN_WERROR=$(WERROR) -DMN_WEB_SITE=$(abspath $(WEB)) \
	  -DMN_REQUIRE_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target musternetz

# The program and every test program.
build-all: deps-browser
	@cmake -S . -B $(BUILD) -DMN_WERROR=$(WERROR) -DMN_WEB_SITE=$(abspath $(WEB)) \
	  -DMN_WEB_BUILD=$(abspath $(WEBBUILD)) -DMN_REQUIRE_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/musternetz $(ARGS)

test: deps-browser web web/tests/node_modules/.package-lock.json build-all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

web-kernels-test: deps-browser web build-all
	ctest --test-dir $(BUILD) --output-on-failure -R WasmSameness

web-kernels-bench: web
	@cmake -S . -B $(BUILD) -DMN_WERROR=$(WERROR) -DMN_WEB_SITE=$(abspath $(WEB)) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target largest_run_native
	@echo "Native:"
	@./$(BUILD)/net/tests/wasm/largest_run_native
	@echo "WebAssembly under Node (the page's objects):"
	@node --no-experimental-fetch $(WEBBUILD)/net/tests/wasm/largest_run.js

sigmoid-check: deps
	@cmake -S . -B $(BUILD) -DMN_WERROR=$(WERROR) -DMN_WEB_SITE=$(abspath $(WEB)) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target sigmoid_all_floats
	./$(BUILD)/net/tests/wasm/sigmoid_all_floats

# The bench-only npm packages (web/bench/peers), never part of the page.
web/bench/peers/node_modules/.package-lock.json: web/bench/peers/package.json web/bench/peers/package-lock.json
	@cd web/bench/peers && npm ci --no-audit --no-fund --ignore-scripts

# Speed: the native benchmarks; the largest run's training work natively and
# under Node, side by side; the page's largest run in each browser (as built,
# with the plain kernels, with Asyncify instrumenting the kernels too); what
# the page lays out while the slow motion draws; a first visit of the page at
# 2 Mbit/s; the JavaScript libraries on the same work. The machine's load
# before and after.
bench: deps-tests deps-browser web web/tests/node_modules/.package-lock.json \
  web/bench/peers/node_modules/.package-lock.json
	@uptime
	@cmake -S . -B $(BUILD) -DMN_WERROR=$(WERROR) -DMN_WEB_SITE=$(abspath $(WEB)) \
	  -DMN_WEB_BUILD=$(abspath $(WEBBUILD)) -DMN_REQUIRE_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target musternetz_bench largest_run_native
	./$(BUILD)/bench/musternetz_bench
	node web/bench/kernels.js $(BUILD)/net/tests/wasm/largest_run_native \
	  $(WEBBUILD)/net/tests/wasm/largest_run.js
	$(call web-build,$(WEBBUILD)-plain,$(WEB)-plain,-DMN_KERNELS=plain)
	$(call web-build,$(WEBBUILD)-asyncify,$(WEB)-asyncify,-DMN_WEB_ASYNCIFY_KERNELS=ON)
	node web/bench/largest_run.js $(WEB) $(WEB)-plain $(WEB)-asyncify
	node web/bench/slow_motion_layout.js $(WEB)
	node web/bench/first_visit.js $(WEB)
	node web/bench/peers.js
	@uptime

sanitize: deps-tests deps-web web web/tests/node_modules/.package-lock.json
	@cmake -S . -B $(SANBUILD) -DMN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DMN_WERROR=$(WERROR) \
	  -DMN_WEB_BUILD=$(abspath $(WEBBUILD)) -DMN_REQUIRE_TESTS=ON >/dev/null
	@cmake --build $(SANBUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The fuzz target is built by clang alone, outside the CMake build (which
# uses g++). New inputs go to a fresh folder; the committed corpus is only
# read. The target's own code is left out of comparison tracing: its loops
# that build test streams would slow every run and guide nothing.
FUZZ_FLAGS := -std=c++20 -g -O2 -Wall -Wextra -I. -fno-omit-frame-pointer \
              -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
FUZZ_OBJECTS := $(FUZZBUILD)/key_decoder_fuzz.o $(FUZZBUILD)/key_decoder.o $(FUZZBUILD)/cp437.o

fuzz: $(FUZZBUILD)/key_decoder_fuzz
	@rm -rf $(FUZZBUILD)/corpus && mkdir -p $(FUZZBUILD)/corpus
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./$(FUZZBUILD)/key_decoder_fuzz \
	  -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=10 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZBUILD)/ $(FUZZBUILD)/corpus term/fuzz/corpus

fuzz-deps:
	@bash tools/setup.sh fuzz
	@mkdir -p $(FUZZBUILD)

$(FUZZBUILD)/key_decoder_fuzz: $(FUZZ_OBJECTS)
	clang++ $(FUZZ_FLAGS) $^ -o $@

$(FUZZBUILD)/key_decoder_fuzz.o: term/fuzz/key_decoder_fuzz.cpp term/key_decoder.h | fuzz-deps
	clang++ $(FUZZ_FLAGS) -fno-sanitize-coverage=trace-cmp -c $< -o $@

$(FUZZBUILD)/%.o: term/%.cpp term/key_decoder.h term/cp437.h | fuzz-deps
	clang++ $(FUZZ_FLAGS) -c $< -o $@

clean:
	rm -rf $(BUILD) $(SANBUILD) $(WEB) $(WEBBUILD) $(WEB)-plain $(WEBBUILD)-plain \
	  $(WEB)-asyncify $(WEBBUILD)-asyncify $(FUZZBUILD)
