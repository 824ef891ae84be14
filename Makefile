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

.PHONY: all deps configure build run test install clean

all: build

deps:
	scripts/install-deps.sh build test

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# Builds everything, then rides a demo: speech at two very different levels, ridden with
# the "Talk / podcast" preset; the loudness table shows before and after. Then the same
# speech as an MP3 episode, ridden to an MP3 at -16 LUFS.
DEMO_DIR = out/demo

run: build
	scripts/install-deps.sh run
	mkdir -p $(DEMO_DIR)
	scripts/demo.sh $(DEMO_DIR)/demo.wav
	$(BUILD_DIR)/tools/tovel-render/tovel-render --force --preset "Talk / podcast" \
		--csv $(DEMO_DIR)/demo.csv --plot $(DEMO_DIR)/demo.png $(DEMO_DIR)/demo.wav
	ffmpeg -nostdin -loglevel error -y -i $(DEMO_DIR)/demo.wav -c:a libmp3lame -b:a 128k $(DEMO_DIR)/episode.mp3
	$(BUILD_DIR)/tools/tovel-render/tovel-render --force --preset "Talk / podcast" --loudness -16 $(DEMO_DIR)/episode.mp3
	@echo
	@echo "Demo input and ride:  $(abspath $(DEMO_DIR))/ (demo.wav, demo.ridden.wav, demo.csv, demo.png)"
	@echo "Podcast at -16 LUFS:  $(abspath $(DEMO_DIR))/ (episode.mp3, episode.ridden.mp3)"
	@echo "VST3 plug-in:         $(abspath $(ARTEFACTS)/VST3/Tovel.vst3)"
	@echo "LV2 plug-in:          $(abspath $(ARTEFACTS)/LV2/Tovel.lv2)"
	@echo "Standalone program:   $(abspath $(ARTEFACTS)/Standalone/Tovel)"
	@echo "Command line:         $(abspath $(BUILD_DIR)/tools/tovel-render/tovel-render)"

# The Release suite first, then the Windows deliverables under Wine, then the unit tests
# under the sanitizers.
test: test-release test-windows test-sanitized

.PHONY: test-release

test-release: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

# Installs the plug-ins and the program (per user by default; see "Installing" in README.md).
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

# The unit tests once more, built with AddressSanitizer and UBSan (build-asan/, part of
# make test): a memory error, leak or undefined behaviour in Tovel's code fails the run.
# The JUCE modules are compiled without instrumentation here, which halves the build on
# a 2-core machine; make check-deep instruments them too. The end-to-end run of the
# standalone program stays out (it needs the program itself); TovelRealtimeTests
# replaces malloc, which ASan must own.
ASAN_BUILD_DIR ?= build-asan
SANITIZED_TARGETS = TovelTests TovelStressTests

.PHONY: test-sanitized check-deep

test-sanitized: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DTOVEL_SANITIZERS=address;undefined" \
		-DTOVEL_SANITIZE_FRAMEWORK=OFF -DTOVEL_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD_DIR) --parallel $(JOBS) --target $(SANITIZED_TARGETS)
	cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/cmake/UbsanSuppressions.txt ctest --output-on-failure --parallel $(JOBS) -E '_NOT_BUILT|EndToEnd'

# The slower checks (see "Sanitizers, stress and fuzzing" in README.md): the concurrency stress test under
# ThreadSanitizer (build-tsan/) and the libFuzzer targets (build-fuzz/, clang).
check-deep:
	scripts/install-deps.sh build test deep
	JOBS=$(JOBS) tests/stress/run-tsan.sh build-tsan
	JOBS=$(JOBS) tests/fuzz/run-fuzzers.sh build-fuzz

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) $(ASAN_BUILD_DIR) build-tsan build-fuzz
