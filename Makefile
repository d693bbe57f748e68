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

# With a display the app opens its window; without one it plays a demo training headless and
# prints what happens.
# The storage bundles (music_pop, music_rock) come from a local content storage served on the
# loopback interface for the length of the run; without it the app still runs, without them.
# The cloud server kavro-cloud runs on loopback too (CLOUD=0 leaves it out), with its data in the
# build folder, and the app's settings name it: `make run ARGS="--sign-in you@example.org"` makes
# an account there, later runs sync with it. Nothing is sent until a device signs in.
STORAGE_PORT ?= 8787
CLOUD ?= 1
CLOUD_PORT ?= 8788
run: app
	cmake --build $(BUILD)/release -j $(JOBS) --target generated_sounds generated_bundles kavro_storage_server kavro-cloud
	@settings=$(BUILD)/release/generated/run_settings.json; backend=""; cloud=""; \
	if [ "$(CLOUD)" = 1 ]; then backend=', "backendUrl": "http://127.0.0.1:$(CLOUD_PORT)"'; fi; \
	printf '{"AWS3_ASSET_BASE_URL": "http://127.0.0.1:%s/"%s}\n' $(STORAGE_PORT) "$$backend" > $$settings; \
	$(BUILD)/release/tools/storage_server/kavro_storage_server \
	  --root $(BUILD)/release/generated/storage --port $(STORAGE_PORT) & server=$$!; \
	if [ "$(CLOUD)" = 1 ]; then \
	  $(BUILD)/release/server/kavro-cloud --data $(BUILD)/release/cloud --port $(CLOUD_PORT) \
	    2>>$(BUILD)/release/cloud.log & cloud=$$!; \
	fi; \
	trap 'kill $$server $$cloud 2>/dev/null; wait $$server $$cloud 2>/dev/null' EXIT INT TERM; \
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
