#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "brontavi/FieldRules.h"

namespace brontavi {

// One reading of the clock that seeds the generator.
using SeedClock = std::function<std::uint32_t()>;

// The low 32 bits of the steady high-resolution clock.
std::uint32_t highResolutionSeed();

// Upper-case hexadecimal digit of 0..15.
char hexDigit(unsigned value);

// Random MAC bytes 1 to 5, the generator seeded afresh from the clock before
// each byte. Digits are drawn from 0..14, and byte 1's high digit from 0..7,
// so a suggestion never holds an "F" and byte 1 stays at most 7E.
std::array<std::string, macByteCount> suggestMacBytes(const SeedClock &clock = highResolutionSeed);

} // namespace brontavi
