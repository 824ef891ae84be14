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

.PHONY: all deps configure build run test clean

all: build

deps:
	scripts/install-deps.sh build test

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	@echo
	@echo "VST3 plug-in:       $(abspath $(ARTEFACTS)/VST3/Tovel.vst3)"
	@echo "LV2 plug-in:        $(abspath $(ARTEFACTS)/LV2/Tovel.lv2)"
	@echo "Standalone program: $(abspath $(ARTEFACTS)/Standalone/Tovel)"

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
