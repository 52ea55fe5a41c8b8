// The device's reply, whatever bytes it is: the verdict does not depend on
// how the bytes are split into reads, and every reply is decided at its end.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "brontavi/DeviceReply.h"

namespace {

using brontavi::DeviceReply;

DeviceReply::Verdict readInPieces(std::string_view reply, const std::vector<std::size_t> &sizes)
{
    DeviceReply reading;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        if (at >= reply.size())
            break;
        reading.feed(reply.substr(at, size));
        at += size;
    }
    if (at < reply.size())
        reading.feed(reply.substr(at));
    return reading.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    // The reads' sizes come first, the reply is the rest.
    std::vector<std::size_t> sizes(provider.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (std::size_t &readSize : sizes)
        readSize = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string reply = provider.ConsumeRemainingBytesAsString();

    DeviceReply whole;
    whole.feed(reply);
    const DeviceReply::Verdict verdict = whole.finish();
    FUZZ_CHECK(verdict != DeviceReply::Verdict::Undecided);
    // Once decided, more bytes change nothing.
    FUZZ_CHECK(whole.feed(reply) == verdict);
    FUZZ_CHECK(whole.finish() == verdict);

    FUZZ_CHECK(readInPieces(reply, sizes) == verdict);
    FUZZ_CHECK(readInPieces(reply, std::vector<std::size_t>(reply.size(), 1)) == verdict);
    return 0;
}
