#!/usr/bin/env bash
# The test command's summary gives each skipped test the reason it printed: a GoogleTest skip, a
# script's exit 77, and one that printed none; a skip that names an entry that is not there fails the
# listing; and CI reruns as root those that name no other entry.
# Usage: skip_reasons.sh <repository root>
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME gtest_skip COMMAND sh -c "echo 'a.cpp:3: Skipped'; echo 'needs X11'; echo '[  SKIPPED ] A.B (0 ms)'")
add_test(NAME gtest_elsewhere COMMAND sh -c "echo 'a.cpp:9: Skipped'; echo 'runs under Xvfb: ctest -R x11_a'; echo '[  SKIPPED ] A.C (0 ms)'")
add_test(NAME gtest_nowhere COMMAND sh -c "echo 'a.cpp:12: Skipped'; echo 'runs under Xvfb: ctest -R x11_gone'; echo '[  SKIPPED ] A.D (0 ms)'")
add_test(NAME x11_a COMMAND true)
set_tests_properties(gtest_skip gtest_elsewhere gtest_nowhere PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME script_skip COMMAND sh -c "echo starting; echo 'SKIP: no network namespace'; echo done; exit 77")
add_test(NAME silent_skip COMMAND sh -c "exit 77")
set_tests_properties(script_skip silent_skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME passes COMMAND true)
CMAKE
cmake -S "$work" -B "$work/build" -G Ninja >/dev/null
cd "$work/build"
ctest -j2 >"$work/summary" 2>&1 || { echo "FAIL: ctest failed"; cat "$work/summary"; exit 1; }
if "$root/scripts/skip-reasons" "$work/summary" >"$work/reasons"; then cat "$work/reasons"
  echo "FAIL: a skip naming an entry that is not there passed"
  exit 1
fi
expected="
Skipped, and why:
  gtest_skip: needs X11
  gtest_elsewhere: runs under Xvfb: ctest -R x11_a
  gtest_nowhere: runs under Xvfb: ctest -R x11_gone
    FAIL: no test entry here matches x11_gone
  script_skip: SKIP: no network namespace
  silent_skip: (no reason printed)"
[ "$(cat "$work/reasons")" = "$expected" ] || { echo "FAIL: got:"; cat "$work/reasons"; exit 1; }
"$root/scripts/skip-reasons" --elsewhere-not-named "$work/summary" >"$work/rerun"
[ "$(cat "$work/rerun")" = "$(printf 'gtest_skip\nscript_skip\nsilent_skip')" ] ||
  { echo "FAIL: to run with more rights:"; cat "$work/rerun"; exit 1; }
echo "skip reasons: each skipped test is listed with its reason, and those run elsewhere are told apart"
