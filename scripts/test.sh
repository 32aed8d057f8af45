#!/usr/bin/env bash
# Checks the formatting, builds everything and runs every test: the Windows
# programs (scripts/build-windows.sh; the suite's WineSuite test runs them
# under Wine beside the Linux ones), the normal build (warnings as errors),
# the Debian package checked by lintian, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and a short
# fuzz run of every reader of outside data (build-fuzz). Ends with one
# line: whether everything passed, and how long each stage took.
set -uo pipefail
cd "$(dirname "$0")/.."

summary=()
failed=0
# stage <name> <command...>: runs one stage, timed; a failure is remembered.
stage() {
  local name="$1"
  shift
  local start=$SECONDS
  if "$@"; then
    summary+=("$name ok $((SECONDS - start))s")
  else
    summary+=("$name FAILED $((SECONDS - start))s")
    failed=1
  fi
}

# Every source as the project's .clang-format has it; third_party/ is kept as
# it came.
check_format() {
  git ls-files '*.c' '*.cpp' '*.h' ':!third_party/' | xargs clang-format --dry-run --Werror
}

build_and_test() {
  local dir="$1"
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
    cmake --build "$dir" -j2 &&
    (cd "$dir" && ctest -j2 --output-on-failure ${ctest_skip:-})
}

stage setup scripts/setup.sh
stage format check_format
# Both sets; the suite runs each under its Wine (WineSuite, WineSuiteI686).
stage windows scripts/build-windows.sh all
# The Wine suite must run here: a missing Wine or Windows build fails it.
export TVAK_WINE_REQUIRED=1
# The 32-bit Wine is a 32-bit program: a kernel built or booted without
# 32-bit support refuses it, and the i686 set is then skipped, said here.
if [ -x /usr/lib/wine/wine ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  summary+=("windows-i686 NOT RUN: this kernel runs no 32-bit program")
fi
stage build+tests build_and_test build -DTVAK_WERROR=ON
# The Debian package of that build passes lintian without errors.
package() {
  rm -f build/tvak_*.deb
  (cd build && cpack -G DEB >/dev/null) && lintian --fail-on error --allow-root build/tvak_*.deb
}
stage package package
# The groups of several GiB (label "large") stream the same code the small
# ones check under the sanitizers; the normal build runs them.
ctest_skip="-LE large"
stage asan build_and_test build-asan -DTVAK_SANITIZE=ON
stage fuzz scripts/fuzz.sh 10

verdict="ALL PASSED"
[ "$failed" -eq 0 ] || verdict="FAILED"
joined=""
for item in "${summary[@]}"; do joined="${joined:+$joined, }$item"; done
echo "test.sh: $verdict ($joined)"
exit "$failed"
