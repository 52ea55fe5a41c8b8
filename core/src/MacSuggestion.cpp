#include "brontavi/MacSuggestion.h"

#include <chrono>
#include <random>

namespace brontavi {
namespace {

// Even draws over 0..bound-1 from one generator state, reseeded per byte.
class SeededDraws {
public:
    explicit SeededDraws(const SeedClock &clock) : m_clock(clock) { }

    void reseed() { m_engine.seed(m_clock()); }
    unsigned draw(unsigned bound)
    {
        return std::uniform_int_distribution<unsigned>(0, bound - 1)(m_engine);
    }

private:
    const SeedClock &m_clock;
    std::mt19937 m_engine;
};

std::string suggestedByte(SeededDraws &draws, unsigned highBound)
{
    draws.reseed();
    const unsigned high = draws.draw(highBound);
    const unsigned low = draws.draw(15);
    return {hexDigit(high), hexDigit(low)};
}

} // namespace

std::uint32_t highResolutionSeed()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks);
}

char hexDigit(unsigned value)
{
    return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

std::array<std::string, macByteCount> suggestMacBytes(const SeedClock &clock)
{
    SeededDraws draws(clock);
    std::array<std::string, macByteCount> bytes;
    bytes[0] = suggestedByte(draws, 8);
    for (std::size_t i = 1; i < macByteCount; ++i)
        bytes[i] = suggestedByte(draws, 15);
    return bytes;
}

} // namespace brontavi
