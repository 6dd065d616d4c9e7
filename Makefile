# Entry points: `make test` (everything CI runs) and `make run` (build and start the window).
# Both install the Debian packages they need first, when run as root.

BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
JOBS      ?= $(shell nproc)
# Every fuzz target runs for an equal share of FUZZ_TOTAL_SECONDS, so that adding a target does
# not lengthen the run; FUZZ_SECONDS overrides the share.
FUZZ_TOTAL_SECONDS ?= 360

BUILD_PACKAGES := cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config \
                  libgtest-dev libgmock-dev libbenchmark-dev \
                  qt6-base-dev libgl-dev fonts-wqy-microhei qt6-translations-l10n \
                  libacl1-dev libattr1-dev libmagic-dev bash-completion gettext nlohmann-json3-dev
TEST_PACKAGES  := xvfb xauth xdotool xclip x11-utils imagemagick bindfs fuse3 e2fsprogs \
                  desktop-file-utils appstream lintian man-db dpkg-dev file acl attr \
                  libicu-dev icu-devtools shared-mime-info xdg-utils libfile-mimeinfo-perl locales \
                  python3 exfat-fuse exfatprogs

# The page (kestrune.html): emscripten builds it; Chromium with Selenium, and Firefox ESR over
# WebDriver BiDi (python3-websocket), run its tests.
WEB_PACKAGES   := emscripten chromium chromium-driver python3-selenium firefox-esr python3-websocket
WEB_DIR        ?= build-web

.PHONY: all deps test run build unit-tests sanitize fuzz format-check bench screenshot package clean \
        web web-tests web-bench

all: build

deps:
	@scripts/install-deps.sh $(BUILD_PACKAGES) $(TEST_PACKAGES) $(WEB_PACKAGES)

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_WERROR=ON

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

unit-tests: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Every test again, built with AddressSanitizer and UndefinedBehaviorSanitizer (the package test
# is left out: it checks packaging, not code).
sanitize: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=ON -DKESTRUNE_WERROR=ON \
	      -DKESTRUNE_BUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt:print_suppressions=0 \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -E deb_package

# Every libFuzzer target (every fuzz_* program) for an equal share of FUZZ_TOTAL_SECONDS (or
# FUZZ_SECONDS each, when set), from the seeds in fuzz/corpus/<target>/ when there are any, with
# fuzz/<target>.dict as its dictionary and the extra flags of fuzz/<target>.options (a larger
# -max_len, a timeout per input) after the defaults.
fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON \
	      -DKESTRUNE_BUILD_FUZZ=ON -DKESTRUNE_BUILD_GUI=OFF -DKESTRUNE_BUILD_BENCH=OFF \
	      -DKESTRUNE_BUILD_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	targets=$$(find $(FUZZ_DIR)/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort); \
	count=$$(echo "$$targets" | wc -l); \
	seconds=$${FUZZ_SECONDS:-$$(( $(FUZZ_TOTAL_SECONDS) / count ))}; \
	for target in $$targets; do \
	  name=$$(basename $$target); \
	  mkdir -p $(FUZZ_DIR)/corpus/$$name $(FUZZ_DIR)/artifacts; \
	  seeds=; [ -d fuzz/corpus/$$name ] && seeds=fuzz/corpus/$$name; \
	  dict=; [ -f fuzz/$${name#fuzz_}.dict ] && dict=-dict=fuzz/$${name#fuzz_}.dict; \
	  options=; [ -f fuzz/$$name.options ] && options=$$(cat fuzz/$$name.options); \
	  $$target -max_total_time=$$seconds -max_len=4096 -timeout=30 $$dict $$options \
	           -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/ \
	           $(FUZZ_DIR)/corpus/$$name $$seeds || exit 1; \
	done

# Every tracked C++ file against .clang-format; `clang-format -i FILE` fixes one that fails.
format-check:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

# The stages run one after another, also under `make -j` (each build already uses every core):
# the format check, the sanitizer, fuzz and page runs, then the main build and its tests, so that
# the log ends with the main test summary. The page is built by then (web-tests), so the package
# test insists that the package holds it.
test: export KESTRUNE_REQUIRE_PAGE = 1
test: deps
	$(MAKE) format-check
	$(MAKE) sanitize
	$(MAKE) fuzz
	$(MAKE) web-tests
	$(MAKE) unit-tests

# The page, kestrune.html, in $(WEB_DIR): the core compiled to WebAssembly with Debian's emscripten.
web: deps
	JOBS=$(JOBS) web/build.sh $(WEB_DIR)

# The page in headless Chromium against the tool and the native codec (screenshots land in
# $(WEB_DIR)/screenshots), then in headless Firefox ESR through its download path (it prints the
# download path's memory on a 300 MB file).
web-tests: build web
	KESTRUNE_PAGE=$(WEB_DIR)/kestrune.html KESTRUNE_CLI=$(BUILD_DIR)/app/cli/kestrune-cli \
	KESTRUNE_CODEC_TABLE=$(BUILD_DIR)/web/tests/page_codec_table /usr/bin/python3 web/tests/page_test.py
	KESTRUNE_PAGE=$(WEB_DIR)/kestrune.html KESTRUNE_CLI=$(BUILD_DIR)/app/cli/kestrune-cli \
	/usr/bin/python3 web/tests/firefox_test.py

# The page against the tool on a 256 MiB file.
web-bench: build web
	/usr/bin/python3 bench/page_speed.py --page $(WEB_DIR)/kestrune.html --cli $(BUILD_DIR)/app/cli/kestrune-cli

bench: build
	$(BUILD_DIR)/bench/kestrune_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

run: build
	$(BUILD_DIR)/app/window/kestrune

# A PNG of the window under Xvfb.
screenshot: build
	scripts/screenshot.sh $(BUILD_DIR)/app/window/kestrune screenshot.png

# The .deb, built with CPack.
package: build web
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(WEB_DIR)
