# The two everyday commands; CMake does the building.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
# Extra settings for every configuration, e.g. CMAKE_ARGS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON.
CMAKE_ARGS ?=
# The programs' output is what a reader of `make demo` should see, not the sub-makes'
# directory changes.
MAKEFLAGS += --no-print-directory

.PHONY: programs demo test tsan package handouts worksheets bench curves fuzz fuzz-keep soak format hooks clean

programs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target programs

demo: programs
	examples/demo.sh $(BUILD)/bin

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) tsan

# thread_races built with the thread sanitizer: it reports the race of the unguarded
# counter, and nothing of any other way.
tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE_THREAD=ON \
		-DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target thread_races
	tests/tsan.sh $(TSAN_BUILD)/bin/thread_races

# The Debian package, $(BUILD)/os-experiments_VERSION_amd64.deb (CPack; dpkg-shlibdeps, of
# Debian's dpkg-dev, computes its dependencies).
package: programs
	cd $(BUILD) && cpack -G DEB

# Every handout, student sheets and teachers' keys, made from the programs, into OUT (and in
# Chinese into OUT/zh_CN), by
# default $(BUILD)/handouts; make handouts OUT=docs/exercises updates the tracked copies.
handouts: programs
	tools/handouts.sh "$(BUILD)/bin" "$(or $(OUT),$(BUILD)/handouts)"

# Each student's own worksheets and keys, for the IDs of ROSTER (one a line), into OUT (by
# default $(BUILD)/worksheets/ID/), drawn with the class's secret in OS_EXPERIMENTS_CLASS;
# OUT/marks.sh RETURNED marks the returned worksheets into one CSV.
worksheets: programs
	@test -n "$(ROSTER)" || { echo "make worksheets ROSTER=FILE (a student ID a line), with OS_EXPERIMENTS_CLASS set" >&2; exit 2; }
	tools/worksheets.sh "$(BUILD)/bin" "$(ROSTER)" "$(or $(OUT),$(BUILD)/worksheets)"

# Figures (CSV files and engines.svg) into OUT, by default $(BUILD)/bench; the copies kept
# in the repository are updated with make bench OUT=bench/results. Not part of make test.
bench:
	@command -v gnuplot >/dev/null || { echo "gnuplot is missing (Debian package gnuplot-nox)" >&2; exit 1; }
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	bench/run.sh $(BUILD) $(or $(OUT),$(BUILD)/bench)

# The pictures of docs/ (gnuplot), from runs on this machine, into OUT, by default
# $(BUILD)/curves; make curves OUT=docs updates the copies kept. Not part of make test.
curves: programs
	bench/curves.sh $(BUILD) $(or $(OUT),$(BUILD)/curves)

# Coverage-guided fuzzing of every reader of outside input, in process (libFuzzer), for
# FUZZ_SECONDS (default 60) per target, all at once (Debian's clang and libFuzzer,
# installed if missing); not part of make test.
fuzz:
	tests/fuzz/fuzz.sh run

# What the last run found, and its most distinct inputs, minimised into tests/fixtures/fuzz/.
fuzz-keep:
	tests/fuzz/fuzz.sh keep

# The tools that fork, run again and again with random scripts and signals, as an
# unprivileged user under a limit of processes, for SOAK_SECONDS (default 600); not part
# of make test.
soak: programs
	tests/soak.sh $(BUILD)

# Every tracked C++ source as clang-format has it (.ci/run refuses any other).
format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

# The repository's hooks: a commit of sources that are not formatted is refused.
hooks:
	git config core.hooksPath tools/hooks

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
