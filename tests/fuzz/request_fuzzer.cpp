// The request built from whatever fields the rules let through: well formed
// HTTP, its Content-Length the body's, the body the ten form fields and no
// more; and no request at all from fields the rules refuse.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "brontavi/ConfigurationRequest.h"
#include "brontavi/FieldRules.h"

namespace {

using namespace brontavi;

constexpr std::string_view lengthHeader = "\r\nContent-Length: ";

// The body read back as a form: name=value pairs split at '&', names and
// values in the order the device reads them.
bool bodyCarries(std::string_view body, const FieldTexts &fields)
{
    std::vector<std::pair<std::string, std::string>> expected;
    for (std::size_t i = 0; i < octetCount; ++i)
        expected.emplace_back("IP" + std::to_string(i + 1), fields.octets[i]);
    expected.emplace_back("MAC0", "00");
    for (std::size_t i = 0; i < macByteCount; ++i)
        expected.emplace_back("MAC" + std::to_string(i + 1), fields.macBytes[i]);

    std::size_t pair = 0;
    for (std::size_t start = 0; start <= body.size(); ++pair) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view field = body.substr(start, end - start);
        const std::size_t equals = field.find('=');
        if (pair >= expected.size() || equals == std::string_view::npos ||
            field.substr(0, equals) != expected[pair].first ||
            field.substr(equals + 1) != expected[pair].second)
            return false;
        start = end + 1;
    }
    return pair == expected.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    FieldTexts fields;
    for (std::string &octet : fields.octets)
        octet = provider.ConsumeRandomLengthString(6);
    for (std::string &macByte : fields.macBytes)
        macByte = provider.ConsumeRandomLengthString(4);

    const CheckedFields checked = checkFields(fields);
    // Refused, or sendable: never both, never neither.
    FUZZ_CHECK(checked.refusal.has_value() != checked.sendable.has_value());
    if (!checked.sendable)
        return 0;
    const std::string request = configurationRequest(*checked.sendable);

    // One empty line, and only one, ends the head.
    const std::size_t headEnd = request.find("\r\n\r\n");
    FUZZ_CHECK(headEnd != std::string::npos);
    const std::string_view head = std::string_view(request).substr(0, headEnd + 2);
    const std::string_view body = std::string_view(request).substr(headEnd + 4);
    FUZZ_CHECK(head.find("\r\n\r\n") == std::string_view::npos);
    // Every head line ends in CR LF, with no stray CR or LF inside.
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\r')
            FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n');
        if (head[i] == '\n')
            FUZZ_CHECK(i > 0 && head[i - 1] == '\r');
    }
    FUZZ_CHECK(head.starts_with("POST /x6.tzg HTTP/1.1\r\n"));

    const std::size_t lengthAt = head.find(lengthHeader);
    FUZZ_CHECK(lengthAt != std::string_view::npos);
    const std::size_t valueAt = lengthAt + lengthHeader.size();
    const std::string_view value = head.substr(valueAt, head.find("\r\n", valueAt) - valueAt);
    FUZZ_CHECK(value == std::to_string(body.size()));

    FUZZ_CHECK(bodyCarries(body, checked.fields));
    FUZZ_CHECK(body.size() == 79);
    return 0;
}
