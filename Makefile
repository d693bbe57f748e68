# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: run test bench app format check-format clean bootstrap

bootstrap:
	@scripts/bootstrap

$(BUILD)/release/build.ninja: | bootstrap
	cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

$(BUILD)/asan/build.ninja: | bootstrap
	cmake -S . -B $(BUILD)/asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=ON

app: bootstrap $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS) --target kavro

# Until the window exists the app plays a demo training headless and prints what happens.
# The storage bundles (music_pop, music_rock) come from a local content storage served on the
# loopback interface for the length of the run; without it the app still runs, without them.
STORAGE_PORT ?= 8787
run: app
	cmake --build $(BUILD)/release -j $(JOBS) --target generated_sounds generated_bundles kavro_storage_server
	@settings=$(BUILD)/release/generated/run_settings.json; \
	printf '{"AWS3_ASSET_BASE_URL": "http://127.0.0.1:%s/"}\n' $(STORAGE_PORT) > $$settings; \
	$(BUILD)/release/tools/storage_server/kavro_storage_server \
	  --root $(BUILD)/release/generated/storage --port $(STORAGE_PORT) & server=$$!; \
	trap 'kill $$server 2>/dev/null; wait $$server 2>/dev/null' EXIT INT TERM; \
	sleep 0.3; \
	KAVRO_SETTINGS=$$settings $(BUILD)/release/app/kavro $(ARGS)

test: bootstrap $(BUILD)/asan/build.ninja
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: bootstrap $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS)
	for b in $(BUILD)/release/bench/bench_*; do $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD)
