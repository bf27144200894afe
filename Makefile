# Front door: make | make run | make test | make bench | make test-asan | make fuzz
#             make install | make uninstall | make package
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)

.PHONY: all deps build-deps configure build with-tests run test bench bench-large clean test-asan fuzz install uninstall package

all: build

# What building, installing and running need (build-deps), and that with what
# the tests, benchmarks and fuzzing need (deps); scripts/install-deps.sh lists both.
build-deps:
	@sh scripts/install-deps.sh build

deps:
	@sh scripts/install-deps.sh dev

$(BUILD)/build.ninja: | build-deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

configure: build-deps $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The build with its tests and benchmarks, whatever an earlier configure chose.
with-tests: deps configure
	@grep -q '^RP_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DRP_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Said in one line before a build that could not be shown.
ifneq ($(filter run,$(MAKECMDGOALS)),)
ifeq ($(DISPLAY)$(WAYLAND_DISPLAY)$(QT_QPA_PLATFORM),)
$(error no display to run Pelorin on (DISPLAY and WAYLAND_DISPLAY are unset): run it in a desktop session, or as a test with QT_QPA_PLATFORM=offscreen make run)
endif
endif
run: build
	$(BUILD)/bin/pelmak

test: with-tests
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: with-tests
	bash bench/run.sh $(BUILD)

# The catalogue's benchmark at its full size: 1,000,000 files, ten volumes.
bench-large: with-tests
	CATALOG_BENCH_FILES=1000000 bash bench/catalog_bench.sh $(BUILD)

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
# Leaks are reported only outside the Qt and system libraries named in the
# suppressions file.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=86:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan-suppressions.txt:print_suppressions=0

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRP_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Each fuzz target under libFuzzer for FUZZ_SECONDS (clang 14), all at once.
FUZZ_SECONDS ?= 180
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
		-DRP_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The programs side by side in PREFIX (a portable folder: settings stay there),
# desktop entries, icons and the man page under DATADIR, pelorin-cli linked
# into BINDIR. make uninstall PREFIX=... removes exactly what was installed.
PREFIX ?= $(HOME)/pelorin-suite
DATADIR ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)
BINDIR ?= $(HOME)/.local/bin
# A folder made absolute; abspath would split a name with spaces.
absolute = $(if $(filter /%,$(firstword $(1))),$(1),$(CURDIR)/$(1))

install: build
	@RP_PROGRAM_DIR="$(call absolute,$(PREFIX))" RP_DATA_DIR="$(call absolute,$(DATADIR))" \
		RP_BIN_DIR="$(call absolute,$(BINDIR))" cmake --install $(BUILD)

uninstall:
	@cmake -DRP_PROGRAM_DIR="$(call absolute,$(PREFIX))" -P data/uninstall_suite.cmake

# A Debian package in PACKAGE_DIR: /usr/libexec/pelorin-suite, pelorin-cli in
# /usr/bin, menu entries, AppStream metadata, icons, man pages; checked by
# lintian and appstreamcli where they are installed (make deps installs them).
PACKAGE_DIR ?= $(BUILD)/package

package: build
	@rm -f "$(call absolute,$(PACKAGE_DIR))"/pelorin-suite_*.deb
	@cd $(BUILD) && env -u RP_PROGRAM_DIR -u RP_DATA_DIR -u RP_BIN_DIR cpack -G DEB -B "$(call absolute,$(PACKAGE_DIR))"
	@sh scripts/check-package.sh "$(call absolute,$(PACKAGE_DIR))"/pelorin-suite_*.deb data/metainfo/*.metainfo.xml

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
