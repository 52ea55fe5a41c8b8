#include "brontavi/DeviceReply.h"

namespace brontavi {
namespace {

constexpr std::string_view protocol = "HTTP/";
constexpr std::size_t codeDigits = 3;
constexpr int firstErrorCode = 400;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isGap(char c)
{
    return c == ' ' || c == '\t';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

int digitValue(char c)
{
    return c - '0';
}

} // namespace

DeviceReply::Verdict DeviceReply::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        if (m_verdict != Verdict::Undecided)
            break;
        read(c);
    }
    return m_verdict;
}

// What arrived decides: a whole status line read up to the end of the reply
// counts as read; a final reply cut off before its status was known showed
// no error. Nothing, or interim responses only: the device never answered.
DeviceReply::Verdict DeviceReply::finish()
{
    if (m_verdict != Verdict::Undecided)
        return m_verdict;
    if (m_reading == Reading::AfterCode)
        statusRead();
    if (m_verdict == Verdict::Undecided) {
        const bool finalReplyBegun = m_reading != Reading::InterimHeaders && m_answered;
        m_verdict = finalReplyBegun ? Verdict::Success : Verdict::Failure;
    }
    return m_verdict;
}

void DeviceReply::read(char c)
{
    if (m_reading == Reading::InterimHeaders) {
        skipInterimHeader(c);
        return;
    }
    m_answered = true;
    readStatusLine(c);
}

// Any departure from the status line's form: the device answered, with
// bytes that are not an HTTP status line, and so not an error reply.
void DeviceReply::readStatusLine(char c)
{
    switch (m_reading) {
    case Reading::LineStart:
        if (isLineEnd(c))
            return;
        m_reading = Reading::Protocol;
        m_matched = 0;
        [[fallthrough]];
    case Reading::Protocol:
        if (upper(c) != protocol[m_matched])
            return notHttp();
        if (++m_matched == protocol.size())
            m_reading = Reading::Major;
        return;
    case Reading::Major:
        if (c != '1' && c != '2')
            return notHttp();
        m_major = digitValue(c);
        m_reading = Reading::AfterMajor;
        return;
    case Reading::AfterMajor:
        if (m_major == 1 && c == '.') {
            m_reading = Reading::Minor;
            return;
        }
        if (m_major == 2 && isGap(c)) {
            m_reading = Reading::Gap;
            return;
        }
        return notHttp();
    case Reading::Minor:
        if (!isDigit(c))
            return notHttp();
        m_reading = Reading::FirstGap;
        return;
    case Reading::FirstGap:
        if (!isGap(c))
            return notHttp();
        m_reading = Reading::Gap;
        return;
    case Reading::Gap:
        if (isGap(c))
            return;
        if (!isDigit(c))
            return notHttp();
        m_reading = Reading::Code;
        m_matched = 0;
        m_code = 0;
        [[fallthrough]];
    case Reading::Code:
        if (!isDigit(c))
            return notHttp();
        m_code = m_code * 10 + digitValue(c);
        if (++m_matched == codeDigits)
            m_reading = Reading::AfterCode;
        return;
    case Reading::AfterCode:
        if (!isGap(c) && !isLineEnd(c))
            return notHttp();
        statusRead();
        if (m_reading == Reading::InterimHeaders)
            skipInterimHeader(c);
        return;
    case Reading::InterimHeaders:
        return;
    }
}

// A status line is read: an interim one (1xx) is skipped with its headers,
// any other decides.
void DeviceReply::statusRead()
{
    if (m_code >= 100 && m_code < 200) {
        m_reading = Reading::InterimHeaders;
        m_lineLength = 1; // the status line itself, not yet ended
        m_answered = false; // the final reply is still to come
        return;
    }
    m_verdict = m_code >= firstErrorCode ? Verdict::Failure : Verdict::Success;
}

// An interim response ends with an empty line; its header lines are counted,
// never kept, so a device that sends them without end costs no memory.
void DeviceReply::skipInterimHeader(char c)
{
    if (c == '\n') {
        if (m_lineLength == 0)
            m_reading = Reading::LineStart;
        m_lineLength = 0;
    } else if (c != '\r') {
        ++m_lineLength;
    }
}

} // namespace brontavi
