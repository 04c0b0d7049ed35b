# Two commands do the whole set-up on a fresh Debian 12 machine:
#   make demo   installs what is needed, builds, and runs the system's main job
#   make test   installs what is needed, builds, and runs every test
BUILD ?= build
NEW_BUILD ?= $(BUILD)
JOBS ?= $(shell nproc)
# `make fuzz` builds the libFuzzer harnesses of fuzz/ with clang, ASan and UBSan in its own
# folder (never part of `make test`); fuzz/README.md says how to run them.
FUZZ_BUILD ?= build-fuzz
FUZZ_FLAGS = -g -fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link

.PHONY: all deps configure build test demo bench bench-paired bench-identity fuzz clean

# What scripts/demo.sh runs; the demo builds these (and what they link) and nothing else.
DEMO_TARGETS = make_fixtures render_page seal_file handwriting_seal_e2e_test quillet_pixels_test Lumaro Quillet regsvr NuvAppCOM \
  Tessarin vemo_sigpad vantor-drive

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	bash scripts/demo.sh $(BUILD)

bench: build
	bash scripts/bench.sh $(BUILD)

# Our commands against their peers, whole processes, ratios printed (takes some minutes).
bench-paired: build
	python3 bench/paired/paired.py $(BUILD)

# The same inputs through an older build and this one: rendered pages and sealed files must
# come out the same (docs/speed.md). OLD_BUILD is a build folder of the older commit.
bench-identity:
	@test -n "$(OLD_BUILD)" || { echo "make bench-identity OLD_BUILD=DIR [NEW_BUILD=DIR]" >&2; exit 2; }
	python3 bench/paired/identity.py --self-test "$(OLD_BUILD)" "$(NEW_BUILD)"
	python3 bench/paired/identity.py "$(OLD_BUILD)" "$(NEW_BUILD)"

fuzz:
	bash scripts/install-deps.sh --fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DVEMO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
	  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	ASAN_OPTIONS=detect_leaks=0 $(FUZZ_BUILD)/bin/make_seeds $(FUZZ_BUILD)/seeds
	for d in fuzz/regressions/*/; do n=$$(basename $$d); mkdir -p $(FUZZ_BUILD)/seeds/$$n; cp $$d* $(FUZZ_BUILD)/seeds/$$n/; done

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD)
