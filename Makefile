# The two commands: `make demo` and `make check`. Both install what is missing first.
.PHONY: all deps deps-check deps-fly deps-doc doc doc-screenshot fly-build fly fly-check native win32 sanitize fuzz-build check check-native check-sanitize check-fuzz fuzz demo bench clean

JOBS ?= $(shell nproc)
SHELL := /bin/bash

all: native win32

# What each command installs on first use: `make demo` only what builds and draws,
# `make check` also what runs the tests (Wine, qemu, clang, Xvfb), `make fly` FlightGear.
deps:
	@bash tools/install-deps.sh build

deps-check:
	@bash tools/install-deps.sh check

deps-fly:
	@bash tools/install-deps.sh fly

deps-doc:
	@bash tools/install-deps.sh doc

# The native build comes first: it paints the art that both builds' resources take.
native: deps
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

win32: native
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

sanitize: win32
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)

check-native: deps-check win32
	ctest --preset native -j $(JOBS)

check-sanitize: deps-check sanitize
	ctest --preset sanitize -j $(JOBS)

# The fuzzers of the host's readers (clang, libFuzzer, ASan + UBSan). As tests they run
# a few seconds each; `make fuzz` runs each for FUZZ_SECONDS from its committed seeds
# and what earlier runs found (build/fuzz/fuzz/work/corpus), and stops at a finding,
# which lands in build/fuzz/fuzz/work/.
FUZZ_SECONDS ?= 180
FUZZERS := bmp res elf scenario panel feed replay map address png_writer webp_writer options page_message

fuzz-build: deps-check
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

check-fuzz: fuzz-build
	ctest --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	@for reader in $(FUZZERS); do \
		echo "fuzz: $$reader for $(FUZZ_SECONDS) s"; \
		build/fuzz/fuzz/fuzz_$$reader -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
			-print_final_stats=1 -artifact_prefix=build/fuzz/fuzz/work/$$reader- \
			build/fuzz/fuzz/work/corpus/$$reader fuzz/corpus/$$reader 2>&1 | \
			grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|artifact_prefix|Test unit written)'; \
		test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

check: check-native check-sanitize check-fuzz

# The default panel through the default flight: a still at a moment where every gauge
# shows something, the whole flight as an animation, and a bitmap sheet per module.
DEMO_DIR := out/demo
DEMO_MOMENT := 42

demo: win32
	@mkdir -p $(DEMO_DIR)
	@dist/native/panelhost render --panel panels/default.ini --scenario panels/default-flight.txt \
		--at $(DEMO_MOMENT) --out $(DEMO_DIR)/panel.png
	@dist/native/panelhost render --panel panels/default.ini --scenario panels/default-flight.txt \
		--at $(DEMO_MOMENT) --hotspots --out $(DEMO_DIR)/panel-hotspots.png
	@dist/native/panelhost play --panel panels/default.ini --scenario panels/default-flight.txt \
		--out $(DEMO_DIR)/flight.webp
	@for module in dist/native/*.gau; do \
		dist/native/panelhost sheet $$module --out $(DEMO_DIR)/sheet-$$(basename $$module .gau).png || exit 1; \
	done
	@echo
	@echo "The pictures are in $(DEMO_DIR)/: open the PNGs with any image viewer, and"
	@echo "flight.webp (the whole flight) in a web browser."
	@echo "Modules: dist/native/ (Linux, for panelhost) and dist/win32/ (the Windows deliverables)."
	@echo "To see the panel live, in a window you can click and drive (keys in the README):"
	@echo "    dist/native/panelhost window --panel panels/default.ini --scenario panels/default-flight.txt"

# The benchmark suites and `panelhost bench`, with the figures the performance goals
# are set in.
bench: native
	@bash tools/bench.sh

# The README's picture of the served panel on a tablet-sized page, from headless chromium.
doc-screenshot: deps-check native
	@build/native/host/app/serve_screenshot doc/served-panel.png

# FlightGear flies its Cessna 172P on the autopilot and drives the panel: `make fly` in a
# window until it is closed, `make fly-check` for 30 seconds without one, comparing every
# gauge with FlightGear's own instruments (out/fly/compare.png charts it). Not part of `make check`: FlightGear is a large
# install (about 1.8 GB), made on first use.
# They build only panelhost and the five modules, and run on Debian's Python, which
# has the plotting library.
FLY_TARGETS := panelhost cdipair QTAX_RPM_DUAL dgind turnind vsind
PYTHON ?= /usr/bin/python3

fly-build: deps deps-fly
	cmake --preset native
	cmake --build --preset native -j $(JOBS) --target $(FLY_TARGETS)

fly: fly-build
	@$(PYTHON) sims/flightgear/fly.py

fly-check: fly-build
	@$(PYTHON) sims/flightgear/fly.py --check

# The README's pictures drawn from their sources in doc/ (Graphviz); the PNGs are
# committed, so only a changed source needs this.
DOC_PICTURES := doc/data-path.png

doc: deps-doc $(DOC_PICTURES)

doc/%.png: doc/%.dot
	dot -Tpng -Gdpi=100 $< -o $@

clean:
	rm -rf build dist out
