// SPDX-License-Identifier: GPL-3.0-or-later
// Points ThreadSanitizer at this folder's suppression file, so that a run needs no environment
// of its own (ctest's discovery run included). Read by the sanitizer runtime at start-up.
// NOLINTNEXTLINE(readability-identifier-naming): the sanitizer's hook
extern "C" __attribute__((used)) const char* __tsan_default_options() {
    return "suppressions=" BRIMVALE_TSAN_SUPPRESSIONS " second_deadlock_stack=1 halt_on_error=1";
}
