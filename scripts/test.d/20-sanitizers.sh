#!/usr/bin/env bash
# The whole test suite built with clang under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (build/asan), then the concurrency test under ThreadSanitizer (build/tsan). Any
# report fails the test that caused it. About 3 minutes on 2 cores, most of it compiling.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$top/stress/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
status=0

preset_build asan
run_ctest asan || status=1

# Only the concurrency test (the tsan presets build and run just that): the rest has no threads
# for ThreadSanitizer to look at.
preset_build tsan
run_ctest tsan || status=1
exit $status
