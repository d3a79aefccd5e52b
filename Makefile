# make test   builds the library and runs every test suite
# make demo   builds the library and serves the example CGI application
#             on http://127.0.0.1:8080/ (foreground; Ctrl-C stops it)
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
JOBS ?= $(shell nproc)

.PHONY: all deps build test sanitize bench fuzz install demo clean

all: build

deps:
	@./scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVIMOR_SANITIZE=ON >/dev/null
	@ninja -C $(ASAN_BUILD)
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIMOR_BENCH=ON -DTAVIMOR_TESTS=OFF >/dev/null
	@ninja -C $(BENCH_BUILD)
	@for b in $(BENCH_BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTAVIMOR_FUZZ=ON -DTAVIMOR_TESTS=OFF >/dev/null
	@ninja -C $(FUZZ_BUILD)
	@./fuzz/run.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(JOBS)

install: build
	cmake --install $(BUILD) --prefix /usr/local
	ldconfig

demo: build
	@./examples/serve.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)

# make bench-report   runs the benchmarks' scaling check and the comparisons
#                     with other ways of doing the same work (bench/peers/),
#                     then writes docs/performance.md and its plot
REPORT_RUN ?= $(BENCH_BUILD)/report
.PHONY: bench-report
bench-report: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIMOR_BENCH=ON -DTAVIMOR_TESTS=OFF >/dev/null
	@ninja -C $(BENCH_BUILD)
	@mkdir -p $(REPORT_RUN) docs
	@echo "== comparisons"
	@python3 bench/peers/run.py --build $(BENCH_BUILD) --out $(REPORT_RUN)/peers.json
	@echo "== scaling"
	@python3 bench/scaling.py --build $(BENCH_BUILD) --out $(REPORT_RUN)/scaling.json
	@python3 bench/peers/report.py --results $(REPORT_RUN)/peers.json --scaling $(REPORT_RUN)/scaling.json --docs docs
