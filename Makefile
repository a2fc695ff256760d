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

demo: win32
	@echo "Modules: dist/native/ (Linux) and dist/win32/ (Windows deliverables)"
	@ls -1 dist/native dist/win32

bench: native
	build/native/host/core/host_core_bench

clean:
	rm -rf build dist out
