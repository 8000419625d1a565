# The two commands a new user needs: `make run` and `make test`.
# Both install missing Debian packages first, then configure and build with CMake.
JOBS  ?= $(shell nproc)
BUILD ?= build
ASAN  ?= build-asan
RELEASE ?= build-release
TSAN  ?= build-tsan
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60

# ccache hashes paths relative to the checkout, so two checkouts share its cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps build run test test-plain test-asan test-release test-tsan bench install uninstall deb fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPGR_WERROR=ON

# Warnings are errors in the builds developers make (also in a build folder
# configured before the option existed).
build: deps $(BUILD)/CMakeCache.txt
	@grep -q '^PGR_WERROR:BOOL=ON' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DPGR_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/bin/pelagrin ]; then \
	  $(BUILD)/bin/pelagrin; \
	else \
	  echo "The window program is not built yet. Run the tests with 'make test';"; \
	  echo "the command-line front end is $(BUILD)/bin/pelagrin-cli (--help lists its options)."; \
	fi

# Every test, once in the normal build and once under AddressSanitizer + UBSan;
# then the Release build as a packager makes it (default options), with the
# command-line tests; then the core and command-line tests under ThreadSanitizer.
test: test-plain test-asan test-release test-tsan

test-plain: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DPGR_SANITIZE=ON -DPGR_BUILD_BENCH=OFF -DPGR_WERROR=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

test-release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DPGR_BUILD_BENCH=OFF -DPGR_WERROR=OFF
	cmake --build $(RELEASE) -j $(JOBS)
	cd $(RELEASE) && LC_ALL=C tests/cli/test_cli --gtest_brief=1

# The window tests stay out: Qt's own code is not built for ThreadSanitizer.
# So do the tests of the document filter helper (it runs under a memory limit
# that the sanitizer's shadow memory cannot fit in), of a file cut under a
# mapping (the sanitizer takes the SIGBUS) and of the install tree (it needs
# the window program).
TSAN_SKIP = DocConverter|DocumentFilter|PdfFilter|FilterLimits|FilterHelper|XlsFilter|TextFuncTest.PdfFound|TextFuncTest.ScanningThreadsMakeTheSameList$$|CliStop|CliFilters|InstallTree|TextScan.FileShortenedWhileScanned
test-tsan: deps
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPGR_TSAN=ON -DPGR_BUILD_GUI=OFF -DPGR_BUILD_BENCH=OFF -DPGR_WERROR=ON
	cmake --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && TSAN_OPTIONS='halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp' ctest --output-on-failure -j $(JOBS) -E '$(TSAN_SKIP)'

# Benchmarks against the peer tools (installs them); never part of `make test`.
bench: build
	@bash scripts/install-deps.sh --bench
	@for b in bench/*/run.sh; do [ -f "$$b" ] && bash "$$b" $(BUILD); done

# Installs below PREFIX (run with sudo for a system folder); uninstall removes
# what the last install listed in $(BUILD)/install_manifest.txt.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P cmake/uninstall.cmake

# The Debian package, built in build-deb/ and checked in a throw-away folder.
deb:
	bash scripts/make-deb.sh build-deb $(JOBS)

# Each fuzz target for FUZZ_SECONDS (clang, in build-fuzz/); never part of `make test`.
fuzz:
	bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN) $(RELEASE) $(TSAN) build-deb build-fuzz
