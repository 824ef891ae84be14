# The two commands a new user needs:
#   make run    sets everything up and runs the main job
#   make test   sets everything up, builds everything and runs the whole test suite

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# ccache speeds up rebuilds when it is installed; nothing depends on it.
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_FLAGS += -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
endif

ARTEFACTS = $(BUILD_DIR)/packaging/Tovel_artefacts/Release

.PHONY: all deps configure build run test install clean format check-format

all: build

deps:
	scripts/install-deps.sh build test

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# Builds everything, then rides a demo: speech at two very different levels, ridden with
# the "Talk / podcast" preset; the loudness table shows before and after. Then the same
# speech as an MP3 episode, ridden to an MP3 at -16 LUFS (scripts/demo-episode.sh).
DEMO_DIR = out/demo

run: build
	scripts/install-deps.sh run
	mkdir -p $(DEMO_DIR)
	scripts/demo.sh $(DEMO_DIR)/demo.wav
	$(BUILD_DIR)/tools/tovel-render/tovel-render --force --preset "Talk / podcast" \
		--csv $(DEMO_DIR)/demo.csv --plot $(DEMO_DIR)/demo.png $(DEMO_DIR)/demo.wav
	scripts/demo-episode.sh $(DEMO_DIR)/demo.wav $(BUILD_DIR)/tools/tovel-render/tovel-render
	@echo
	@echo "Demo input and ride:  $(abspath $(DEMO_DIR))/ (demo.wav, demo.ridden.wav, demo.csv, demo.png)"
	@echo "Podcast at -16 LUFS:  $(abspath $(DEMO_DIR))/ (episode.mp3, episode.ridden.mp3)"
	@echo "VST3 plug-in:         $(abspath $(ARTEFACTS)/VST3/Tovel.vst3)"
	@echo "LV2 plug-in:          $(abspath $(ARTEFACTS)/LV2/Tovel.lv2)"
	@echo "Standalone program:   $(abspath $(ARTEFACTS)/Standalone/Tovel)"
	@echo "Command line:         $(abspath $(BUILD_DIR)/tools/tovel-render/tovel-render)"

# The formatting first (seconds, and a failure there needs no build), then the Release
# suite, the ride engine alone without SIMD lanes, the Windows deliverables under Wine,
# the release packages made from those two builds, then the unit tests under the sanitizers.
test: check-format test-release test-engine-plain test-windows test-package test-sanitized

.PHONY: test-release

test-release: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

# The whole suite once more against another JUCE tree, in a build folder of its own:
#   make test-juce JUCE_DIR=/path/to/JUCE
# (see docs/juce-versions.md). Not part of make test, which stays
# on Debian's JUCE 7.0.5, as does the Windows cross-build.
JUCE_DIR ?=
JUCE_BUILD_DIR ?= build-juce

.PHONY: test-juce

test-juce: deps
	@test -n "$(JUCE_DIR)" && test -d "$(JUCE_DIR)/modules/juce_core" \
		|| { echo "make test-juce: JUCE_DIR must name a JUCE source tree (see docs/juce-versions.md)" >&2; exit 2; }
	cmake -S . -B $(JUCE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release "-DTOVEL_JUCE_DIR=$(abspath $(JUCE_DIR))" $(CMAKE_FLAGS)
	cmake --build $(JUCE_BUILD_DIR) --parallel $(JOBS)
	cd $(JUCE_BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

# The ride engine and its tests alone (no framework), built without the SIMD lanes
# (build-engine-plain/, part of make test): the plain path must ride as the lanes do.
PLAIN_ENGINE_BUILD_DIR ?= build-engine-plain

.PHONY: test-engine-plain

test-engine-plain: deps
	cmake -S . -B $(PLAIN_ENGINE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DTOVEL_ENGINE_ONLY=ON -DTOVEL_ENGINE_SIMD=OFF $(CMAKE_FLAGS)
	cmake --build $(PLAIN_ENGINE_BUILD_DIR) --parallel $(JOBS)
	cd $(PLAIN_ENGINE_BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

# Installs the plug-ins and the program (per user by default; see docs/packaging.md).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix "$(PREFIX)")

# The Windows deliverables (Tovel.vst3, Tovel.exe), cross-built with MinGW-w64 into
# build-windows/, and their checks under Wine (part of make test).
WINDOWS_BUILD_DIR ?= build-windows

.PHONY: windows test-windows

windows:
	scripts/install-deps.sh windows
	JOBS=$(JOBS) scripts/windows/build.sh $(WINDOWS_BUILD_DIR)

test-windows:
	scripts/install-deps.sh windows
	JOBS=$(JOBS) scripts/windows/test.sh $(WINDOWS_BUILD_DIR)

# The release packages, into dist/, from the two builds above (nothing is compiled twice):
# tovel_VERSION_amd64.deb, Tovel-VERSION-win64-setup.exe, Tovel-VERSION-win64.zip and
# SHA256SUMS. test-package checks them with lintian, dpkg and Wine (part of make test).
DIST_DIR ?= dist

.PHONY: package test-package

package: build windows
	scripts/install-deps.sh package
	rm -rf $(DIST_DIR)
	scripts/package/deb.sh $(BUILD_DIR) $(DIST_DIR)
	scripts/package/windows.sh $(WINDOWS_BUILD_DIR) $(DIST_DIR) $(BUILD_DIR)/presets/Quenmoor/Tovel
	scripts/package/sums.sh $(DIST_DIR)

test-package: package
	tests/packaging/run.sh $(DIST_DIR) $(BUILD_DIR) $(WINDOWS_BUILD_DIR)

# The unit tests once more, built with AddressSanitizer and UBSan (build-asan/, part of
# make test): a memory error, leak or undefined behaviour in Tovel's code fails the run.
# The JUCE modules are compiled without instrumentation here, which halves the build on
# a 2-core machine; make check-deep instruments them too. The end-to-end run of the
# standalone program, its start on damaged settings files and the run in Ardour stay out
# (they need the program and the plug-ins themselves), and so does the check of tovel-render's symbols; TovelRealtimeTests
# replaces malloc, which ASan must own.
ASAN_BUILD_DIR ?= build-asan
SANITIZED_TARGETS = TovelTests TovelStressTests TovelEngineTests TovelRenderTests

.PHONY: test-sanitized check-deep

test-sanitized: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DTOVEL_SANITIZERS=address;undefined" \
		-DTOVEL_SANITIZE_FRAMEWORK=OFF -DTOVEL_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD_DIR) --parallel $(JOBS) --target $(SANITIZED_TARGETS)
	cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/cmake/UbsanSuppressions.txt ctest --output-on-failure --parallel $(JOBS) -E '_NOT_BUILT|EndToEnd|Ardour|RenderProgramSymbols|StandaloneDamagedSettings'

# The slower checks (see docs/sanitizers-and-fuzzing.md): the concurrency stress test under
# ThreadSanitizer (build-tsan/) and the libFuzzer targets (build-fuzz/, clang).
check-deep:
	scripts/install-deps.sh build test deep
	JOBS=$(JOBS) tests/stress/run-tsan.sh build-tsan
	JOBS=$(JOBS) tests/fuzz/run-fuzzers.sh build-fuzz

# Formats every C++ file of the repository with .clang-format (make format), or fails on a
# file that is not formatted (make check-format, part of make test). One clang-format
# version for everyone, since versions format differently: Debian 12's own.
CLANG_FORMAT ?= clang-format-14
FORMATTED_SOURCES = git ls-files -z -- '*.cpp' '*.h'

format:
	scripts/install-deps.sh format
	$(FORMATTED_SOURCES) | xargs -0 $(CLANG_FORMAT) -i

check-format:
	scripts/install-deps.sh format
	$(FORMATTED_SOURCES) | xargs -0 $(CLANG_FORMAT) --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR) $(PLAIN_ENGINE_BUILD_DIR) $(WINDOWS_BUILD_DIR) $(ASAN_BUILD_DIR) $(JUCE_BUILD_DIR) build-tsan build-fuzz $(DIST_DIR)
