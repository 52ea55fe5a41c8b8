/*
 * Judges one raw HTTP request held in memory against fixed tables of header lines and form fields,
 * without keeping state between calls. A reader first asks requestLength how many bytes to wait
 * for, then hands the complete request to checkRequest, and describe turns the verdict into text.
 * The parsing works on views into the caller's buffer, which must stay alive during the call; the
 * verdict holds its own strings and may outlive it. Checking stops at the first difference, so the
 * order of the tests decides which message a request with several differences gets.
 */
#include "RequestCheck.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace device {
namespace {

constexpr std::string_view headerEnd = "\r\n\r\n";
// Doubles as the marker in expectedHeader: the entry equal to this text is compared by prefix and
// number, the others as a whole. Both texts must therefore stay identical.
constexpr std::string_view lengthHeader = "Content-Length: ";

// The device's page is submitted by this browser; the device knows no other.
constexpr std::array<std::string_view, 11> expectedHeader {
    "POST /x6.tzg HTTP/1.1",
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*",
    "Referer: http://192.168.1.222/para_set.htm",
    "Accept-Language: zh-cn",
    "Content-Type: application/x-www-form-urlencoded",
    "Accept-Encoding: gzip, deflate",
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET "
    "CLR 2.0.50727)",
    "Host: 192.168.1.222",
    "Content-Length: ",
    "Connection: Keep-Alive",
    "Cache-Control: no-cache",
};

struct FormField {
    std::string_view key;
    std::size_t width;
    bool hexadecimal;
};

// Position matters: checkRequest takes entries 0 to 3 as the IP address and 4 to 9 as the MAC
// address. A body that fits has ten pairs of 7 bytes and nine separators, 79 bytes in all.
constexpr std::array<FormField, 10> expectedBody {{
    {"IP1", 3, false},
    {"IP2", 3, false},
    {"IP3", 3, false},
    {"IP4", 3, false},
    {"MAC0", 2, true},
    {"MAC1", 2, true},
    {"MAC2", 2, true},
    {"MAC3", 2, true},
    {"MAC4", 2, true},
    {"MAC5", 2, true},
}};

// Keeps empty parts and returns at least one: an empty text gives one empty part, and "a&&b" gives
// "a", "" and "b".
std::vector<std::string_view> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // For the last part end is npos, and substr cuts the oversized count down to what is left.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + separator.size();
    }
}

// Takes plain decimal digits only. Empty text, a sign, a space, trailing characters or a value too
// large for size_t give nothing; "079" gives 79.
std::optional<std::size_t> parseNumber(std::string_view digits)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::string quoted(std::string_view text)
{
    std::string result = "\"";
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up out of this branch where char is signed. A carriage
        // return comes out as \x0D, so a stray control character is visible in the message and
        // can't break the log line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            constexpr char hex[] = "0123456789ABCDEF";
            result += "\\x";
            result += hex[(c >> 4) & 0xF];
            result += hex[c & 0xF];
        } else {
            result += c;
        }
    }
    return result + "\"";
}

RequestVerdict refused(std::string difference)
{
    return {false, std::move(difference), {}, {}};
}

// The width is exact, so an octet of 1 has to be written "001", and "0a" fails as a MAC byte where
// "0A" passes.
bool fits(std::string_view value, const FormField &field)
{
    return value.size() == field.width && std::all_of(value.begin(), value.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (field.hexadecimal && c >= 'A' && c <= 'F');
    });
}

} // namespace

std::optional<std::size_t> requestLength(std::string_view received)
{
    const std::size_t end = received.find(headerEnd);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::size_t bodyStart = end + headerEnd.size();
    for (const std::string_view line : split(received.substr(0, end), "\r\n")) {
        if (line.starts_with(lengthHeader)) {
            if (const auto length = parseNumber(line.substr(lengthHeader.size())))
                return bodyStart + *length;
        }
    }
    // Without a readable length the request counts as complete at the empty line, so the caller
    // need not wait for a body and checkRequest can name the difference.
    return bodyStart;
}

RequestVerdict checkRequest(std::string_view request)
{
    const std::size_t end = request.find(headerEnd);
    if (end == std::string_view::npos)
        return refused("the header block has no end (no empty line)");
    const std::string_view body = request.substr(end + headerEnd.size());
    const std::vector<std::string_view> lines = split(request.substr(0, end), "\r\n");

    for (std::size_t i = 0; i < expectedHeader.size(); ++i) {
        const std::string_view expected = expectedHeader[i];
        if (i >= lines.size())
            return refused(
                "header line " + std::to_string(i + 1) + " missing: expected " + quoted(expected));
        const std::string_view line = lines[i];
        if (expected == lengthHeader) {
            const auto length = line.starts_with(lengthHeader)
                ? parseNumber(line.substr(lengthHeader.size()))
                : std::nullopt;
            if (!length)
                return refused("header line " + std::to_string(i + 1) +
                    ": expected a Content-Length, got " + quoted(line));
            // The body is everything after the empty line, so both missing and surplus bytes are
            // refused here.
            if (*length != body.size())
                return refused("Content-Length " + std::to_string(*length) + " but the body has " +
                    std::to_string(body.size()) + " bytes");
        } else if (line != expected) {
            return refused("header line " + std::to_string(i + 1) + ": expected " +
                quoted(expected) + ", got " + quoted(line));
        }
    }
    if (lines.size() > expectedHeader.size())
        return refused("unexpected header line " + quoted(lines[expectedHeader.size()]));

    const std::vector<std::string_view> pairs = split(body, "&");
    // Has to come before the loop, which uses one index for pairs, expectedBody and values. An
    // empty body is reported as 1 field.
    if (pairs.size() != expectedBody.size())
        return refused(
            "the body has " + std::to_string(pairs.size()) + " fields, not 10: " + quoted(body));
    std::array<std::string_view, expectedBody.size()> values;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const FormField &field = expectedBody[i];
        const std::string prefix = std::string(field.key) + "=";
        if (!pairs[i].starts_with(prefix))
            return refused("body field " + std::to_string(i + 1) + ": expected " + prefix +
                "..., got " + quoted(pairs[i]));
        values[i] = pairs[i].substr(prefix.size());
        if (!fits(values[i], field))
            return refused(std::string(field.key) + " must be " + std::to_string(field.width) +
                (field.hexadecimal ? " upper-case hexadecimal" : " decimal") + " digits, got " +
                quoted(values[i]));
    }
    if (values[4] != "00")
        return refused("MAC0 must be 00, got " + quoted(values[4]));

    RequestVerdict verdict {true, {}, {}, {}};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<std::size_t> octet = parseNumber(values[i]);
        // Three digits are certain by now, but they can still reach 999. Converting to a number
        // also drops leading zeros: "192", "168", "001", "222" become 192.168.1.222.
        if (!octet || *octet > 255)
            return refused(std::string(expectedBody[i].key) + " is over 255: " + quoted(values[i]));
        verdict.ipAddress += (i ? "." : "") + std::to_string(*octet);
    }
    for (std::size_t i = 4; i < values.size(); ++i)
        verdict.macAddress += (i > 4 ? ":" : "") + std::string(values[i]);
    return verdict;
}

std::string describe(const RequestVerdict &verdict)
{
    if (!verdict.accepted)
        return "request malformed: " + verdict.difference;
    return "request well formed: IP " + verdict.ipAddress + ", MAC " + verdict.macAddress;
}

} // namespace device
