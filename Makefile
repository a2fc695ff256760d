# The two commands: `make demo` and `make check`. Both install what is missing first.
.PHONY: all deps native win32 sanitize check check-native check-sanitize demo bench clean

JOBS ?= $(shell nproc)

all: native win32

deps:
	@bash tools/install-deps.sh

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

check-native: win32
	ctest --preset native -j $(JOBS)

check-sanitize: sanitize
	ctest --preset sanitize -j $(JOBS)

check: check-native check-sanitize

# The default panel through the default flight: a still at a moment where every gauge
# shows something, the whole flight as an animation, and a bitmap sheet per module.
DEMO_DIR := out/demo
DEMO_MOMENT := 42

demo: win32
	@mkdir -p $(DEMO_DIR)
	@dist/native/panelhost render --panel panels/default.ini --scenario panels/default-flight.txt \
		--at $(DEMO_MOMENT) --out $(DEMO_DIR)/panel.png && echo $(DEMO_DIR)/panel.png
	@dist/native/panelhost render --panel panels/default.ini --scenario panels/default-flight.txt \
		--at $(DEMO_MOMENT) --hotspots --out $(DEMO_DIR)/panel-hotspots.png && echo $(DEMO_DIR)/panel-hotspots.png
	@dist/native/panelhost play --panel panels/default.ini --scenario panels/default-flight.txt \
		--out $(DEMO_DIR)/flight.webp && echo $(DEMO_DIR)/flight.webp
	@for module in dist/native/*.gau; do \
		sheet=$(DEMO_DIR)/sheet-$$(basename $$module .gau).png; \
		dist/native/panelhost sheet $$module --out $$sheet && echo $$sheet || exit 1; \
	done
	@echo "Modules: dist/native/ (Linux) and dist/win32/ (Windows deliverables)"

# The benchmark suites and `panelhost bench`, with the figures the performance goals
# are set in.
bench: native
	@bash tools/bench.sh

clean:
	rm -rf build dist out
