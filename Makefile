# Thin wrapper over CMake: make, make run, make test.
# CMake's generated makefiles run make again; their "Entering directory" lines are noise here.
MAKEFLAGS += --no-print-directory
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test vt-test clean sanitize fuzz install uninstall package docs bench deps
PREFIX ?= /usr/local
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
SAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

all: build

# The program alone needs no test libraries; make test switches the tests back on.
build:
	@bash scripts/deps.sh build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The note that the build has no sound-card output comes again after the run: the lock screen
# wipes whatever the build printed.
run: build
	@./$(BUILD)/quorl; status=$$?; bash scripts/deps.sh sound-note; exit $$status

# Every Debian package any target here needs, at once (as root, or it prints the command).
deps:
	@bash scripts/deps.sh all

test:
	@bash scripts/deps.sh test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) -LE vt; \
	  status=$$?; bash $(CURDIR)/scripts/test_skips.sh .; exit $$status

# The program on the Linux console, in a virtual machine under software emulation (tests/vt/):
# a Debian kernel from the package archive, cached in $(BUILD)/vt-cache, and an initramfs.
vt-test:
	@bash scripts/deps.sh vt
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUORL_VT_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target quorl quorl-vt-cells
	@cd $(BUILD) && ctest --no-tests=error -L vt -V

# Every test against a build with AddressSanitizer and UndefinedBehaviorSanitizer; the first
# finding fails the run, also one in a program the end-to-end tests start and kill.
sanitize:
	@bash scripts/deps.sh test
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$(SAN_FLAGS)" >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)
	@rm -rf $(SAN_BUILD)/sanitizer-logs && mkdir -p $(SAN_BUILD)/sanitizer-logs
	@cd $(SAN_BUILD) && \
	  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=$(abspath $(SAN_BUILD))/sanitizer-logs/asan \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(abspath $(SAN_BUILD))/sanitizer-logs/ubsan \
	  ctest --output-on-failure -j $(JOBS) -LE vt
	@if ls $(SAN_BUILD)/sanitizer-logs | grep -q .; then cat $(SAN_BUILD)/sanitizer-logs/*; exit 1; fi
	@echo "sanitizers: no findings"

# The libFuzzer targets in fuzz/, FUZZ_SECONDS each (clang).
fuzz:
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# bin/quorl and the manual page under PREFIX, staged under DESTDIR when it is set; what is built
# is installed, and whatever needs building is built by the tree's owner, never as root. Each
# install's files, and the directories created for them, are recorded in $(BUILD)/installs/
# with the DESTDIR, which make uninstall reads: it removes those of every install with its
# DESTDIR, and with no record left (make clean) names the files under PREFIX to remove by hand.
install:
	@DESTDIR="$(DESTDIR)" bash scripts/install.sh install $(BUILD) "$(PREFIX)"

uninstall:
	@DESTDIR="$(DESTDIR)" bash scripts/install.sh uninstall $(BUILD) "$(PREFIX)"

# The Debian package, built by debian/rules (dpkg-buildpackage -us -uc -b, its tests included)
# in a copy of the tree under $(BUILD)/deb; the .deb is copied into $(BUILD). DEBFULLNAME and
# DEBEMAIL name the maintainer.
package:
	@bash scripts/deps.sh package
	@bash scripts/package.sh $(BUILD) $(JOBS)

# Regenerates the committed manual page and the screen pictures in docs/.
docs:
	@bash scripts/deps.sh docs
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target docs

# The benchmark: the Release program driven on ptys by bench/'s driver, which prints one table
# and keeps it in bench/RESULTS.md; QUICK=1 runs the short version CI uses and keeps nothing.
# The program as the Debian package builds it ($(BUILD)/deb-program) starts beside it.
bench: build
	@bash scripts/deps.sh bench
	@bash scripts/deb_program.sh $(BUILD)/deb-program $(JOBS)
	@cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS)
	@./$(BUILD)/bench/quorl_bench $(if $(QUICK),--quick,--results bench/RESULTS.md) \
	  --package $(BUILD)/deb-program/quorl $(BUILD)/quorl

clean:
	rm -rf $(BUILD)
