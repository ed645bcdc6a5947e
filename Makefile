# Thin wrapper over CMake: make, make run, make test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test clean sanitize fuzz
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
SAN_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

all: build

build:
	@bash scripts/deps.sh build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/quorl

test:
	@bash scripts/deps.sh test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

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
	  ctest --output-on-failure -j $(JOBS)
	@if ls $(SAN_BUILD)/sanitizer-logs | grep -q .; then cat $(SAN_BUILD)/sanitizer-logs/*; exit 1; fi
	@echo "sanitizers: no findings"

# The libFuzzer targets in fuzz/, FUZZ_SECONDS each (clang).
fuzz:
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD)
