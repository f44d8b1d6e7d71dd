# make demo       installs what is missing, builds, runs the demo
# make test       installs what is missing, builds, runs the whole test suite
# make test-tsan  the same suite under ThreadSanitizer (build-tsan/)
# make test-asan  the same suite under AddressSanitizer, UBSan, LeakSanitizer (build-asan/)
# make bench      builds and runs the benchmarks
# make fuzz       builds the libFuzzer targets with clang (build-fuzz/) and runs
#                 each for FUZZ_SECONDS (default 60); see fuzz/run.sh

JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS)
SUPP = $(CURDIR)/tests/sanitizers

FUZZ_SECONDS ?= 60

.PHONY: deps build test test-tsan test-asan demo bench fuzz clean

deps:
	@bash scripts/install-deps.sh

define configure_and_build
	@test -f $(1)/build.ninja || cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(2)
	cmake --build $(1) -j $(JOBS)
endef

build: deps
	$(call configure_and_build,build,)

test: build
	cd build && $(CTEST)

test-tsan: deps
	$(call configure_and_build,build-tsan,-DQZ_SANITIZE=thread)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(SUPP)/tsan.supp" $(CTEST)

test-asan: deps
	$(call configure_and_build,build-asan,-DQZ_SANITIZE=address)
	cd build-asan && ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" \
	  LSAN_OPTIONS="suppressions=$(SUPP)/lsan.supp" \
	  UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" $(CTEST)

demo: build
	./build/demo/quote_demo $(DEMO_ARGS)

bench: build
	@for b in build/bench/*Bench; do echo "== $$b"; $$b; done

fuzz: deps
	@test -f build-fuzz/build.ninja || CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQZ_SANITIZE=fuzz
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh build-fuzz

clean:
	rm -rf build build-tsan build-asan build-fuzz
