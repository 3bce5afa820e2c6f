# The two commands of the README: `make run` and `make check`. Everything else is a step.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_TARGETS = fuzz_iso_payload fuzz_json_decoder fuzz_store_box_load
JOBS       ?= $(shell nproc)
GENERATOR  ?= Ninja

.PHONY: all deps configure build asan fuzz-build fuzz check run clean format format-check

all: build

deps:
	@./scripts/install-deps.sh

# lld links the many test programs in a fraction of the time of the default linker.
LINKER     = -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
             -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld

# The main build: optimised as the package is, with line tables only (-g1): a backtrace still
# names file and line, at a fifth less compile time and a third of the disk of full debug
# information, which nothing here reads (the package is stripped).
# The core's tests run in the sanitizer build only (below), so this build does not make them
# (-DPELLAR_CORE_TESTS=ON brings them back). Both builds precompile the common headers.
MAIN_FLAGS = -O2 -g1 -DNDEBUG
configure: deps
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LINKER) \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(MAIN_FLAGS)" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(MAIN_FLAGS)" \
	  -DPELLAR_CORE_TESTS=OFF -DPELLAR_PCH=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The tests of the core, wallet and ui layers once more with AddressSanitizer and
# UndefinedBehaviorSanitizer: the code under test at -O1 (the sanitizers' advice), the tests'
# own files at -O0 (a third less compile time; they run little), no debug information (a
# report names the functions; reproduce it in a debug build for lines), only the test programs
# and what they start (no benchmarks, no application).
ASAN_LAYERS = core wallet ui
asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g0" -DCMAKE_C_FLAGS_DEBUG="-O1 -g0" $(LINKER) \
	  -DPELLAR_TEST_OPTIONS=-O0 -DPELLAR_SANITIZE=ON -DPELLAR_BENCH=OFF -DPELLAR_PCH=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(addprefix tests_,$(ASAN_LAYERS))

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
