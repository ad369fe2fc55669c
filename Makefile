BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# ccache, where installed, makes rebuilds after a branch switch cheap. Expanded when the build
# folder is configured, after the dependencies (ccache among them) are installed.
LAUNCHER = $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

.PHONY: all deps configure build test run clean sanitize tsan gallery
TSAN_TESTS ?= .

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	JOBS=$(JOBS) scripts/run-tests $(BUILD_DIR)

# Renders every state the view tests cover to $(BUILD_DIR)/gallery/*.png for a person to look at.
# app_tests builds every test program of the app; $(BUILD_DIR)/app/app_tests runs them all.
gallery: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target app_tests
	rm -rf $(BUILD_DIR)/gallery
	VELMAR_GALLERY_DIR=$(CURDIR)/$(BUILD_DIR)/gallery $(BUILD_DIR)/app/app_tests --gtest_filter='*View*:*Tooltip*'
	@echo "gallery: $(BUILD_DIR)/gallery"

# Builds and starts the application in the user's session (ARGS are passed on).
TAVRIN ?= $(BUILD_DIR)/app/Tavrin
run: build
	@if [ -x $(TAVRIN) ]; then exec $(TAVRIN) $(ARGS); \
	else echo "make run: no application executable ($(TAVRIN)) is built yet" >&2; exit 1; fi

# Address and undefined-behaviour sanitizers in a build folder of their own, compiled by clang++:
# so every source also compiles with a second compiler, the one clang's fuzzers use.
# An impossible allocation fails as it does without the sanitizer, so that its handling is tested.
sanitize:
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt ASAN_OPTIONS=allocator_may_return_null=1 \
	$(MAKE) test BUILD_DIR=build-sanitize CMAKE_FLAGS="-DVELMAR_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++"

# The thread sanitizer over the speech tests, where the threads are.
tsan:
	$(MAKE) build BUILD_DIR=build-tsan CMAKE_FLAGS="-DVELMAR_TSAN=ON -DVELMAR_BENCH=OFF"
	TSAN_OPTIONS=halt_on_error=1 JOBS=$(JOBS) scripts/run-tests build-tsan -R '$(TSAN_TESTS)'

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-tsan
