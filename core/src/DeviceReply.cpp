#include "brontavi/DeviceReply.h"

#include <algorithm>

namespace brontavi {
namespace {

// Longest version number part accepted in "HTTP/x.y"; more is not HTTP.
constexpr std::size_t maxVersionDigits = 3;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

DeviceReply::Verdict DeviceReply::feed(std::string_view bytes)
{
    if (m_verdict != Verdict::Undecided)
        return m_verdict;
    // A status line decides within its first few bytes, so only those are kept.
    constexpr std::size_t enough = 5 + 2 * maxVersionDigits + 3;
    m_start.append(bytes.substr(0, enough - std::min(enough, m_start.size())));
    m_verdict = decide();
    return m_verdict;
}

DeviceReply::Verdict DeviceReply::finish()
{
    if (m_verdict == Verdict::Undecided)
        m_verdict = m_start.empty() ? Verdict::Failure : Verdict::Success;
    return m_verdict;
}

// "HTTP/" digits "." digits " " and the status code's first digit: 4 to 9
// means a code of 400 or more. Any departure from that form is not an HTTP
// status line, and so not an error reply.
DeviceReply::Verdict DeviceReply::decide() const
{
    constexpr std::string_view protocol = "HTTP/";
    const std::string_view start = m_start;
    const std::size_t compared = std::min(start.size(), protocol.size());
    if (start.substr(0, compared) != protocol.substr(0, compared))
        return Verdict::Success;
    if (compared < protocol.size())
        return Verdict::Undecided;

    std::size_t pos = protocol.size();
    for (const char separator : {'.', ' '}) {
        std::size_t digits = 0;
        while (pos < start.size() && isDigit(start[pos]) && digits <= maxVersionDigits) {
            ++pos;
            ++digits;
        }
        if (pos == start.size())
            return digits <= maxVersionDigits ? Verdict::Undecided : Verdict::Success;
        if (digits == 0 || digits > maxVersionDigits || start[pos] != separator)
            return Verdict::Success;
        ++pos;
    }
    if (pos == start.size())
        return Verdict::Undecided;
    const char firstCodeDigit = start[pos];
    return firstCodeDigit >= '4' && firstCodeDigit <= '9' ? Verdict::Failure : Verdict::Success;
}

} // namespace brontavi
