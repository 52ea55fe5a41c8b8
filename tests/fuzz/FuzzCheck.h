#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise found by a fuzz target: said, then ended as a crash, so
// that libFuzzer keeps the input that showed it.
#define FUZZ_CHECK_SAYING(condition, meaning)                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, meaning);              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
#define FUZZ_CHECK(condition) FUZZ_CHECK_SAYING(condition, #condition)
