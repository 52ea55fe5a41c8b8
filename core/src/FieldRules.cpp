#include "brontavi/FieldRules.h"

#include <algorithm>
#include <charconv>

namespace brontavi {
namespace {

bool isDecimal(char32_t c)
{
    return c >= U'0' && c <= U'9';
}
bool isUpperHex(char32_t c)
{
    return isDecimal(c) || (c >= U'A' && c <= U'F');
}
bool isLowerHex(char32_t c)
{
    return c >= U'a' && c <= U'f';
}

// Characters in UTF-8 text: every byte that does not continue a sequence.
std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(),
        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

template<typename Predicate>
bool consistsOf(std::string_view text, std::size_t width, Predicate isAllowed)
{
    return text.size() == width && std::all_of(text.begin(), text.end(), [&](char c) {
        return isAllowed(static_cast<unsigned char>(c));
    });
}

} // namespace

KeyPress filterDecimalKey(char32_t typed)
{
    if (typed == backspace || isDecimal(typed))
        return {typed, std::nullopt};
    return {0, noticeOf(notices::onlyDigits)};
}

KeyPress filterHexKey(char32_t typed)
{
    const char32_t character = isLowerHex(typed) ? typed - U'a' + U'A' : typed;
    if (character == backspace || isUpperHex(character))
        return {character, std::nullopt};
    return {0, noticeOf(notices::onlyHexDigits)};
}

std::string zeroFilled(std::string_view text, std::size_t width)
{
    const std::size_t length = characterCount(text);
    std::string result(length < width ? width - length : 0, '0');
    result += text;
    return result;
}

FieldTexts normalised(FieldTexts fields)
{
    for (auto &octet : fields.octets)
        octet = zeroFilled(octet, octetWidth);
    for (auto &macByte : fields.macBytes) {
        macByte = zeroFilled(macByte, macByteWidth);
        std::transform(macByte.begin(), macByte.end(), macByte.begin(), [](char c) {
            return isLowerHex(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c;
        });
    }
    return fields;
}

std::optional<FieldProblem> findProblem(const FieldTexts &fields)
{
    using Kind = FieldProblem::Kind;
    for (std::size_t i = 0; i < octetCount; ++i) {
        const std::string &octet = fields.octets[i];
        if (!consistsOf(octet, octetWidth, isDecimal))
            return FieldProblem {Kind::OctetNotDecimal, i, octet};
        unsigned value = 0;
        std::from_chars(octet.data(), octet.data() + octet.size(), value);
        if (value > 255)
            return FieldProblem {Kind::OctetOver255, i, octet};
    }
    for (std::size_t i = 0; i < macByteCount; ++i) {
        if (!consistsOf(fields.macBytes[i], macByteWidth, isUpperHex))
            return FieldProblem {Kind::MacByteNotHex, i, fields.macBytes[i]};
    }
    return std::nullopt;
}

Notice noticeFor(const FieldProblem &problem)
{
    const NoticeFill fill {problem.index + 1, problem.text};
    switch (problem.kind) {
    case FieldProblem::Kind::OctetNotDecimal:
        return noticeOf(notices::octetNotDecimal, fill);
    case FieldProblem::Kind::OctetOver255:
        return noticeOf(notices::octetOver255, fill);
    case FieldProblem::Kind::MacByteNotHex:
        return noticeOf(notices::onlyHexDigits, fill);
    }
    return noticeOf(notices::octetNotDecimal, fill);
}

CheckedFields checkFields(const FieldTexts &typed)
{
    CheckedFields checked {normalised(typed), std::nullopt, std::nullopt};
    if (const auto problem = findProblem(checked.fields))
        checked.refusal = noticeFor(*problem);
    else
        checked.sendable = SendableFields(checked.fields);
    return checked;
}

} // namespace brontavi
