#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brontavi/Notices.h"

namespace brontavi {

inline constexpr std::size_t octetCount = 4;
inline constexpr std::size_t macByteCount = 5; // bytes 1 to 5; byte 0 is always "00"
inline constexpr std::size_t octetWidth = 3;
inline constexpr std::size_t macByteWidth = 2;

// The texts of the parameter fields, UTF-8, exactly as the user left them.
struct FieldTexts {
    std::array<std::string, octetCount> octets;
    std::array<std::string, macByteCount> macBytes;

    friend bool operator==(const FieldTexts &, const FieldTexts &) = default;
};

inline constexpr char32_t backspace = 8;

// What a keystroke filter makes of a typed character: the character the
// field receives, or 0 when the keystroke is refused, with the notice shown
// before the field would have acted.
struct KeyPress {
    char32_t character = 0;
    std::optional<Notice> notice;

    friend bool operator==(const KeyPress &, const KeyPress &) = default;
};

KeyPress filterDecimalKey(char32_t typed);
KeyPress filterHexKey(char32_t typed);

// Leading zeros up to the field's width; the width counts characters, not bytes.
std::string zeroFilled(std::string_view text, std::size_t width);

// Short fields zero-filled, lower-case hexadecimal digits of the MAC bytes
// upper-cased. Anything else is kept, for findProblem to refuse.
FieldTexts normalised(FieldTexts fields);

struct FieldProblem {
    enum class Kind { OctetNotDecimal, OctetOver255, MacByteNotHex };
    Kind kind;
    std::size_t index; // 0-based within the octets or the MAC bytes
    std::string text;

    friend bool operator==(const FieldProblem &, const FieldProblem &) = default;
};

// The first field, in sending order, that must not go to the device:
// each octet must be three decimal digits at most 255, each MAC byte two
// upper-case hexadecimal digits. Expects normalised texts.
std::optional<FieldProblem> findProblem(const FieldTexts &fields);

// Whether fields filled by typing alone, each key through its field's
// filter, can still break the rule: the filters keep out all but a value
// over 255. A rule added here says so too, for the fuzz target's promise.
constexpr bool typingCanBreak(FieldProblem::Kind kind)
{
    switch (kind) {
    case FieldProblem::Kind::OctetNotDecimal:
    case FieldProblem::Kind::MacByteNotHex:
        return false;
    case FieldProblem::Kind::OctetOver255:
        return true;
    }
    return true;
}

// How the window tells the user about a refused field (Notices.h).
Notice noticeFor(const FieldProblem &problem);

struct CheckedFields;

// Fields that checkFields let through, normalised: the only fields a request
// can be built from, so that no field it refuses (one that could rewrite the
// form body) is ever copied into one.
class SendableFields {
public:
    const FieldTexts &texts() const { return m_texts; }

private:
    explicit SendableFields(FieldTexts texts) : m_texts(std::move(texts)) { }
    friend CheckedFields checkFields(const FieldTexts &typed);

    FieldTexts m_texts;
};

// What Set makes of the fields, and the connection again before sending:
// the normalised texts to show, and either the fields to send or the
// notice that refuses them.
struct CheckedFields {
    FieldTexts fields;
    std::optional<Notice> refusal;
    std::optional<SendableFields> sendable;
};

CheckedFields checkFields(const FieldTexts &typed);

} // namespace brontavi
