# The two commands of the README. Each installs what is missing first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test clean package windows windows-installer

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: configure
	@cmake --build $(BUILD_DIR) --target kinlume -j $(JOBS)
	@$(BUILD_DIR)/kinlume

# Linux first, then the Windows tier under Wine (scripts/test-windows), which also checks
# the installers of the delivery build (windows-release).
test: build windows-release
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900
	@BUILD_DIR=$(WINDOWS_BUILD_DIR) JOBS=$(JOBS) \
	  WINDOWS_CMAKE_FLAGS="-DKINLUME_NATIVE_TEST_SERVER=$(abspath $(BUILD_DIR))/tests/kinlume_winhttp_test_server \
	    -DKINLUME_DELIVERY_DIR=$(abspath $(WINDOWS_RELEASE_DIR))" \
	  scripts/test-windows

# build-windows/kinlume.exe and the unit tests, cross-compiled with MinGW-w64; installs the
# compilers and Wine and builds the Windows libraries once per machine (scripts/windows-deps).
WINDOWS_BUILD_DIR ?= build-windows
windows: deps
	@BUILD_DIR=$(WINDOWS_BUILD_DIR) JOBS=$(JOBS) scripts/build-windows

# The delivery build in build-windows-release: kinlume.exe size-optimised (MinSizeRel) and
# without debug sections, its debug information beside it in kinlume.exe.debug; no tests
# (build-windows keeps the tests' own build).
WINDOWS_RELEASE_DIR ?= build-windows-release
.PHONY: windows-release
windows-release: deps
	@BUILD_DIR=$(WINDOWS_RELEASE_DIR) JOBS=$(JOBS) \
	  WINDOWS_CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=MinSizeRel -DKINLUME_BUILD_TESTS=OFF" scripts/build-windows

# build-windows-release/Kinlume_<version>_x64-setup.exe (NSIS) and Kinlume_<version>_x64_ru-RU.msi
# around the delivery build's kinlume.exe, each with its own copy marked with its package kind.
windows-installer: windows-release
	@scripts/windows-installer --exe $(WINDOWS_RELEASE_DIR)/kinlume.exe --out $(WINDOWS_RELEASE_DIR) \
	  --mark-tool $(WINDOWS_RELEASE_DIR)/host-tools/kinlume_mark_package_kind

# The Debian package of the release executable, in $(BUILD_DIR): builds only what the
# package holds, then packs it (dependencies found by dpkg-shlibdeps).
package: configure
	@cmake --build $(BUILD_DIR) --target kinlume kinlume_mark_package_kind kinlume_deb_doc -j $(JOBS)
	@cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) $(WINDOWS_RELEASE_DIR)

# Each libFuzzer target for FUZZ_SECONDS seconds (clang, in build-fuzz); see scripts/fuzz.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz

# The C++ unit tests, and the hundred ends of the host, under AddressSanitizer +
# UndefinedBehaviorSanitizer (build-asan).
.PHONY: sanitize
sanitize: deps
	@JOBS=$(JOBS) scripts/sanitize

# Speed and memory, each against a reference measured in the same run (Release build in
# build-bench); prints the table and writes it to build-bench/bench.txt and build/bench.txt.
BENCH_DIR ?= build-bench
.PHONY: bench
bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINLUME_BUILD_TESTS=ON -DKINLUME_BENCH=ON >/dev/null
	@cmake --build $(BENCH_DIR) --target kinlume_bench_programs -j $(JOBS)
	@bench/run.sh $(BENCH_DIR)
