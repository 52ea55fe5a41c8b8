// The field rules on what a person types and pastes: a field takes only
// what its rule allows, within its width, and Set lets through only fields
// fit to send.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "brontavi/FieldRules.h"

namespace {

using namespace brontavi;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isUpperHex(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F');
}

// UTF-8 of one character; the filters pass only ASCII, but a broken filter
// could pass anything.
void append(std::string &text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Keys typed into a field as the window types them: each through the
// field's filter, Backspace erasing, and nothing beyond the field's width.
std::string typed(FuzzedDataProvider &provider, KeyPress (*filter)(char32_t), std::size_t width,
    bool (*allowed)(char))
{
    std::string text;
    const auto keys = provider.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < keys; ++i) {
        const auto key = provider.ConsumeIntegralInRange<char32_t>(0, 0x10FFFF);
        const KeyPress press = filter(key);
        FUZZ_CHECK(press.character == 0 || !press.notice);
        FUZZ_CHECK((press.character == 0) == press.notice.has_value() || key == 0);
        if (press.character == 0)
            continue;
        if (press.character == backspace) {
            if (!text.empty())
                text.pop_back();
            continue;
        }
        FUZZ_CHECK(press.character < 0x80 && allowed(static_cast<char>(press.character)));
        if (text.size() < width)
            append(text, press.character);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    FieldTexts fields;
    bool anyPasted = false;
    // Each field pasted into, or typed into through its filter.
    const auto fill = [&](auto &texts, KeyPress (*filter)(char32_t), std::size_t width,
                          bool (*allowed)(char)) {
        for (std::string &text : texts) {
            if (provider.ConsumeBool()) {
                text = provider.ConsumeRandomLengthString(8);
                anyPasted = true;
            } else {
                text = typed(provider, filter, width, allowed);
            }
        }
    };
    fill(fields.octets, filterDecimalKey, octetWidth, isDigit);
    fill(fields.macBytes, filterHexKey, macByteWidth, isUpperHex);

    const CheckedFields checked = checkFields(fields);
    if (!checked.refusal) {
        for (const std::string &octet : checked.fields.octets) {
            FUZZ_CHECK(
                octet.size() == octetWidth && std::all_of(octet.begin(), octet.end(), isDigit));
            FUZZ_CHECK(std::stoi(octet) <= 255);
        }
        for (const std::string &macByte : checked.fields.macBytes)
            FUZZ_CHECK(macByte.size() == macByteWidth &&
                std::all_of(macByte.begin(), macByte.end(), isUpperHex));
    } else {
        FUZZ_CHECK(!checked.refusal->text.empty());
        // Typed fields hold only what their keystroke filters allow: only a
        // rule that FieldRules.h says typing can break may refuse them.
        if (!anyPasted)
            FUZZ_CHECK_SAYING(typingCanBreak(findProblem(normalised(fields))->kind),
                "typed fields refused by a rule that typingCanBreak (FieldRules.h) says typing "
                "cannot break: a filter let through what the rule refuses, or the rule is new "
                "and typingCanBreak does not yet tell it");
    }
    return 0;
}
