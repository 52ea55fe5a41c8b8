#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace brontavi {

// The converter always listens here; the fields only say what it should become.
inline constexpr std::string_view deviceAddress = "192.168.1.222";
inline constexpr std::uint16_t devicePort = 80;

// An exchange that has no outcome by then is given up as failed, so the
// program never waits forever with its button disabled.
inline constexpr std::chrono::milliseconds exchangeDeadline {10'000};

} // namespace brontavi
