# Two commands do the whole set-up on a fresh Debian 12 machine:
#   make demo   installs what is needed, builds, and runs the system's main job
#   make test   installs what is needed, builds, and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo bench bench-paired clean

# What scripts/demo.sh runs; the demo builds these (and what they link) and nothing else.
DEMO_TARGETS = make_fixtures render_page seal_file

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

clean:
	rm -rf $(BUILD)
