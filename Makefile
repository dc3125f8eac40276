# The two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test

.PHONY: run test deps build-release build-test

deps:
	@scripts/install-deps

# Release sources compile one by one: built in unity batches, the notch's drawing ran a
# third slower (the opening benchmark: 2.45 against 1.8 ms a frame).
build-release: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_UNITY=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build-release
	@scripts/run-velmora $(RELEASE_DIR)/src/velmora

# The test build favours compile time: -Og keeps the sanitizers' reports exact, and line
# tables (-g1) are all their stack traces need.
build-test: deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DVELMORA_SANITIZE=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
