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

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

DeviceReply::Verdict DeviceReply::feed(std::string_view bytes)
{
    while (m_verdict == Verdict::Undecided && !bytes.empty()) {
        if (m_reading == Reading::InterimHeaders) {
            skipInterimHeaders(bytes);
            continue;
        }
        // One byte at a time: a status line decides within its first few
        // bytes, and an interim one before its own line end. Empty lines
        // before a status line are skipped, as HTTP clients skip them.
        const char next = bytes.front();
        bytes.remove_prefix(1);
        m_answered = true;
        if (m_start.empty() && isLineEnd(next))
            continue;
        m_start.push_back(next);
        switch (readStatusLine(m_start)) {
        case Status::Incomplete:
            break;
        case Status::Interim:
            m_reading = Reading::InterimHeaders;
            m_lineLength = m_start.size();
            m_start.clear();
            m_answered = false; // the final reply is still to come
            break;
        case Status::NotHttp:
        case Status::Success:
            m_verdict = Verdict::Success;
            break;
        case Status::Failure:
            m_verdict = Verdict::Failure;
            break;
        }
    }
    return m_verdict;
}

// Some of a final reply came, cut off before its status was known: it showed
// no error. Nothing, or interim responses only: the device never answered.
DeviceReply::Verdict DeviceReply::finish()
{
    if (m_verdict == Verdict::Undecided)
        m_verdict =
            m_reading == Reading::StatusLine && m_answered ? Verdict::Success : Verdict::Failure;
    return m_verdict;
}

// An interim response ends with an empty line; its header lines are counted,
// never kept, so a device that sends them without end costs no memory.
void DeviceReply::skipInterimHeaders(std::string_view &bytes)
{
    while (!bytes.empty()) {
        const char c = bytes.front();
        bytes.remove_prefix(1);
        if (c == '\n') {
            if (m_lineLength == 0) {
                m_reading = Reading::StatusLine;
                return;
            }
            m_lineLength = 0;
        } else if (c != '\r') {
            ++m_lineLength;
        }
    }
}

// "HTTP/" in any case, digits "." digits " " and the status code's first
// digit: 1 is an interim response, 4 to 9 a code of 400 or more. Any
// departure from that form is not an HTTP status line, and so not an error
// reply.
DeviceReply::Status DeviceReply::readStatusLine(std::string_view start)
{
    constexpr std::string_view protocol = "HTTP/";
    const std::size_t compared = std::min(start.size(), protocol.size());
    for (std::size_t i = 0; i < compared; ++i) {
        if (upper(start[i]) != protocol[i])
            return Status::NotHttp;
    }
    if (compared < protocol.size())
        return Status::Incomplete;

    std::size_t pos = protocol.size();
    for (const char separator : {'.', ' '}) {
        std::size_t digits = 0;
        while (pos < start.size() && isDigit(start[pos]) && digits <= maxVersionDigits) {
            ++pos;
            ++digits;
        }
        if (pos == start.size())
            return digits <= maxVersionDigits ? Status::Incomplete : Status::NotHttp;
        if (digits == 0 || digits > maxVersionDigits || start[pos] != separator)
            return Status::NotHttp;
        ++pos;
    }
    if (pos == start.size())
        return Status::Incomplete;
    const char firstCodeDigit = start[pos];
    if (firstCodeDigit == '1')
        return Status::Interim;
    return firstCodeDigit >= '4' && firstCodeDigit <= '9' ? Status::Failure : Status::Success;
}

} // namespace brontavi
