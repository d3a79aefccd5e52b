# make test   builds the library and runs every test suite
# make demo   builds the library and serves the example CGI application
#             on http://127.0.0.1:8080/ (foreground; Ctrl-C stops it)
# make demo-cluster   the same site from two web servers, on
#             http://127.0.0.1:8081/ and :8082/, with one store in a
#             PostgreSQL server of its own
BUILD ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
PREFIX ?= /usr/local
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc)

.PHONY: all deps build test sanitize bench fuzz install demo demo-cluster clean package package-check

all: build

deps:
	@./scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# make test-closed   the suite again with the source folder closed to other
#                    users, as a clone in root's home or a mktemp -d folder is:
#                    tests that drop privileges must still reach the library
.PHONY: test-closed
test-closed: build
	@mode=$$(stat -c %a .); trap 'chmod '"$$mode"' .' EXIT INT TERM; chmod 700 .; \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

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
	cmake --install $(BUILD) --prefix $(PREFIX)
	@if [ "$$(id -u)" = 0 ]; then ldconfig; fi

# The demo needs the library alone, not the test programs.
demo: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C $(BUILD) tavimor
	@./examples/serve.sh $(BUILD)

demo-cluster: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C $(BUILD) tavimor
	@./examples/serve-cluster.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)

# make package        builds tavimor_<version>_<arch>.deb here (install: apt install ./tavimor_*.deb)
# make package-check  installs that package (as root), loads the library from a REXX script in a
#                     clean folder with a bare environment, and removes the package again
package: deps
	@rm -f tavimor_*.deb
	@cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIMOR_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@ninja -C $(PACKAGE_BUILD)
	@cd $(PACKAGE_BUILD) && rm -f tavimor_*.deb && cpack -G DEB >/dev/null
	@cp $(PACKAGE_BUILD)/tavimor_*.deb .
	@ls tavimor_*.deb

package-check: package
	@export DEBIAN_FRONTEND=noninteractive; deb="$$(pwd)/$$(ls tavimor_*.deb)"; dir="$$(mktemp -d)"; \
	trap 'apt-get purge -y tavimor >/dev/null 2>&1; rm -rf "$$dir"' EXIT; \
	apt-get install -y --no-install-recommends "$$deb" >/dev/null && \
	printf '%s\n' "call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'" \
	  'call TavimorLoadFuncs' 'say tavimorversion() encodestring("ok")' > "$$dir/check.rexx" && \
	cd "$$dir" && env -i PATH=/usr/bin:/bin /usr/bin/regina ./check.rexx | tee out.txt && \
	grep -q '^TAVIMor v1.0 build 51 .* DED6$$' out.txt && \
	test -f /usr/include/tavimor.h && test -f /usr/share/doc/tavimor/README.md && \
	  test -f /usr/share/doc/tavimor/performance-requests.png && \
	test -d /usr/share/doc/tavimor/examples && echo "package check: passed"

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

# make memcheck   the REXX-level suites under valgrind's memcheck
# make load       the example application under lighttpd, 100 clients, 30 s
.PHONY: memcheck load
memcheck: build
	@./tests/valgrind/memcheck.sh $(BUILD) $(JOBS)

load: build
	@./tests/load/run.sh $(BUILD)
