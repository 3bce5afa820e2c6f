# The two commands of the README: `make run` and `make check`. Everything else is a step.
BUILD      ?= build
ASAN_BUILD ?= build-asan
ASAN_LAYERS_BUILD ?= build-asan-layers
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS = fuzz_iso_payload fuzz_json_decoder fuzz_store_box_load
JOBS       ?= $(shell nproc)
GENERATOR  ?= Ninja

.PHONY: all deps configure build asan asan-layers fuzz-build fuzz check run clean format format-check

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The core layer once more with AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DPELLAR_SANITIZE=ON -DPELLAR_CORE_ONLY=ON -DPELLAR_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The wallet and ui tests with AddressSanitizer and UndefinedBehaviorSanitizer (-O1, no debug
# information, no benchmarks). Not yet part of check: four tests fail there today (see
# docs/developer-notes.md).
asan-layers: deps
	@cmake -S . -B $(ASAN_LAYERS_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g0" -DCMAKE_C_FLAGS_DEBUG="-O1 -g0" \
	  -DPELLAR_SANITIZE=ON -DPELLAR_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_LAYERS_BUILD) -j $(JOBS)
	@QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --test-dir $(ASAN_LAYERS_BUILD) --output-on-failure -j $(JOBS) -L '^(wallet|ui)$$' -LE screenshots

# The libFuzzer targets (clang, the core layer with the sanitizers).
fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	  -DPELLAR_FUZZ=ON -DPELLAR_SANITIZE=ON -DPELLAR_CORE_ONLY=ON -DPELLAR_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

# Each fuzz target for FUZZ_SECONDS on its corpus.
fuzz: fuzz-build
	@./scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

check: format-check build asan fuzz-build
	@./scripts/run-tests.sh $(BUILD) $(ASAN_BUILD)
	@./scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
	@./scripts/run-wallet.sh $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(ASAN_LAYERS_BUILD) $(FUZZ_BUILD)
