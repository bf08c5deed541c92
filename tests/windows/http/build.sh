#!/usr/bin/env bash
# Builds the WinHTTP client's tests without the Windows CMake build: the test program with
# MinGW-w64 and the native test servers against a Linux build folder's test support.
#   build.sh <linux-build-dir> <out-dir>    then: run_winhttp_tests.sh <out>/winhttp_test_server wine <out>/winhttp_client_test.exe
set -euo pipefail
cd "$(dirname "$0")/../../.."
linux=$(realpath "$1")
out=$(realpath -m "$2")
mkdir -p "$out"
deps=$(scripts/windows-deps --print-prefix 2>/dev/null)
objects=()
for f in src/update/common/url.cpp src/update/common/url_host.cpp src/update/http/http_client.cpp \
  src/update/http/http_headers.cpp src/update/http/body_size.cpp src/platform/windows/wide_string.cpp \
  src/platform/windows/winhttp_transport.cpp src/platform/windows/winhttp_extra_ca.cpp \
  tests/windows/http/winhttp_client_test.cpp; do
  o=$out/$(basename "$f" .cpp).o
  x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -Wpedantic -Wshadow -Isrc -Itests \
    -I"$deps/include" -D_WIN32_WINNT=0x0A00 -DNOMINMAX -c "$f" -o "$o"
  objects+=("$o")
done
x86_64-w64-mingw32-g++-posix -static -o "$out/winhttp_client_test.exe" "${objects[@]}" \
  "$deps/lib/libgtest_main.a" "$deps/lib/libgtest.a" -lwinhttp -lcrypt32
# shellcheck disable=SC2046  # pkg-config prints lists of options
g++ -std=c++20 -O1 -Isrc -Itests $(pkg-config --cflags cpp-httplib) tests/windows/http/winhttp_test_server.cpp \
  "$linux/tests/libkinlume_test_support.a" "$linux/libkinlume_host_core.a" $(pkg-config --libs cpp-httplib) \
  -lgtest -lssl -lcrypto -lpthread -o "$out/winhttp_test_server"
