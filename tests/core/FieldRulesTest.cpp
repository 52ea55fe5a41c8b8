#include <gtest/gtest.h>

#include "CaseName.h"

#include "brontavi/FieldRules.h"

using namespace brontavi;

namespace {

struct KeyCase {
    char32_t typed;
    bool accepted;
    char32_t received;
};

class DecimalKey : public testing::TestWithParam<KeyCase> { };

TEST_P(DecimalKey, passesDigitsAndBackspaceOnly)
{
    const KeyCase c = GetParam();
    const KeyPress press = filterDecimalKey(c.typed);
    EXPECT_EQ(press.character, c.received);
    if (c.accepted)
        EXPECT_EQ(press.notice, std::nullopt);
    else
        EXPECT_EQ(
            press.notice, (Notice {NoticeTitle::ProgramName, NoticeIcon::None, "只能输入数字"}));
}

INSTANTIATE_TEST_SUITE_P(Table, DecimalKey,
    testing::Values(KeyCase {U'0', true, U'0'}, KeyCase {U'9', true, U'9'},
        KeyCase {backspace, true, backspace}, KeyCase {U'a', false, 0}, KeyCase {U'/', false, 0},
        KeyCase {U':', false, 0}, KeyCase {U' ', false, 0}, KeyCase {U'\r', false, 0},
        KeyCase {0x1b, false, 0}, KeyCase {0x03, false, 0}, KeyCase {0x16, false, 0},
        KeyCase {U'１', false, 0}));

class HexKey : public testing::TestWithParam<KeyCase> { };

TEST_P(HexKey, passesUpperCaseHexAndBackspaceOnly)
{
    const KeyCase c = GetParam();
    const KeyPress press = filterHexKey(c.typed);
    EXPECT_EQ(press.character, c.received);
    if (c.accepted)
        EXPECT_EQ(press.notice, std::nullopt);
    else
        EXPECT_EQ(press.notice,
            (Notice {NoticeTitle::ProgramName, NoticeIcon::None, "只能输入数字或A-F"}));
}

INSTANTIATE_TEST_SUITE_P(Table, HexKey,
    testing::Values(KeyCase {U'0', true, U'0'}, KeyCase {U'9', true, U'9'},
        KeyCase {U'A', true, U'A'}, KeyCase {U'F', true, U'F'}, KeyCase {U'a', true, U'A'},
        KeyCase {U'b', true, U'B'}, KeyCase {U'f', true, U'F'},
        KeyCase {backspace, true, backspace}, KeyCase {U'g', false, 0}, KeyCase {U'G', false, 0},
        KeyCase {U'@', false, 0}, KeyCase {U'`', false, 0}, KeyCase {U'&', false, 0},
        KeyCase {U'\r', false, 0}, KeyCase {0x03, false, 0}));

struct FillCase {
    std::string text;
    std::size_t width;
    std::string filled;
};

class ZeroFill : public testing::TestWithParam<FillCase> { };

TEST_P(ZeroFill, padsToWidthInCharacters)
{
    EXPECT_EQ(zeroFilled(GetParam().text, GetParam().width), GetParam().filled);
}

INSTANTIATE_TEST_SUITE_P(Table, ZeroFill,
    testing::Values(FillCase {"", 3, "000"}, FillCase {"7", 3, "007"}, FillCase {"25", 3, "025"},
        FillCase {"255", 3, "255"}, FillCase {"", 2, "00"}, FillCase {"A", 2, "0A"},
        FillCase {"A2", 2, "A2"},
        // One character of two bytes still counts once.
        FillCase {"é", 3, "00é"}, FillCase {"1234", 3, "1234"}));

FieldTexts fields(std::array<std::string, 4> octets, std::array<std::string, 5> macBytes)
{
    return FieldTexts {std::move(octets), std::move(macBytes)};
}

TEST(Normalised, zeroFillsEveryFieldAndUpperCasesMacBytes)
{
    EXPECT_EQ(normalised(fields({"7", "", "25", "010"}, {"a", "", "9e", "Fd", "A2"})),
        fields({"007", "000", "025", "010"}, {"0A", "00", "9E", "FD", "A2"}));
}

TEST(Normalised, leavesWhatIsNotHexForTheCheck)
{
    EXPECT_EQ(normalised(fields({"+1", " 12", "0x1", "1&"}, {"g", "&=", "x", "  ", "zz"})),
        fields({"0+1", " 12", "0x1", "01&"}, {"0g", "&=", "0x", "  ", "zz"}));
}

struct ProblemCase {
    const char *name;
    FieldTexts fields;
    std::optional<FieldProblem> problem;
};

class Problem : public testing::TestWithParam<ProblemCase> { };

TEST_P(Problem, namesTheFirstFieldUnfitToSend)
{
    EXPECT_EQ(findProblem(GetParam().fields), GetParam().problem);
}

using Kind = FieldProblem::Kind;
const std::array<std::string, 5> goodMac {"69", "D8", "9E", "FD", "A2"};

INSTANTIATE_TEST_SUITE_P(Table, Problem,
    testing::Values(
        ProblemCase {"design", fields({"192", "168", "001", "010"}, goodMac), std::nullopt},
        ProblemCase {"bounds", fields({"255", "000", "255", "000"}, goodMac), std::nullopt},
        ProblemCase {"over255", fields({"192", "256", "001", "010"}, goodMac),
            FieldProblem {Kind::OctetOver255, 1, "256"}},
        ProblemCase {"firstOverOnly", fields({"192", "300", "001", "999"}, goodMac),
            FieldProblem {Kind::OctetOver255, 1, "300"}},
        ProblemCase {"sign", fields({"+12", "168", "001", "010"}, goodMac),
            FieldProblem {Kind::OctetNotDecimal, 0, "+12"}},
        ProblemCase {"blank", fields({"192", "168", " 12", "010"}, goodMac),
            FieldProblem {Kind::OctetNotDecimal, 2, " 12"}},
        ProblemCase {"hexPrefix", fields({"192", "168", "001", "0x1"}, goodMac),
            FieldProblem {Kind::OctetNotDecimal, 3, "0x1"}},
        ProblemCase {"formSeparator", fields({"1&2", "168", "001", "010"}, goodMac),
            FieldProblem {Kind::OctetNotDecimal, 0, "1&2"}},
        // Octet by octet: each octet's problem, whichever kind, before a
        // later octet's.
        ProblemCase {"overThenNotDecimal", fields({"192", "300", "+12", "010"}, goodMac),
            FieldProblem {Kind::OctetOver255, 1, "300"}},
        ProblemCase {"notDecimalThenOver", fields({"192", "1&2", "300", "010"}, goodMac),
            FieldProblem {Kind::OctetNotDecimal, 1, "1&2"}},
        ProblemCase {"octetsBeforeMac",
            fields({"999", "168", "001", "010"}, {"&=", "", "", "", ""}),
            FieldProblem {Kind::OctetOver255, 0, "999"}},
        ProblemCase {"macNotHex",
            fields({"192", "168", "001", "010"}, {"69", "D8", "G1", "FD", "A2"}),
            FieldProblem {Kind::MacByteNotHex, 2, "G1"}},
        ProblemCase {"macLowerCase",
            fields({"192", "168", "001", "010"}, {"69", "D8", "9E", "fd", "A2"}),
            FieldProblem {Kind::MacByteNotHex, 3, "fd"}},
        ProblemCase {"macShort",
            fields({"192", "168", "001", "010"}, {"69", "D8", "9E", "FD", "A"}),
            FieldProblem {Kind::MacByteNotHex, 4, "A"}},
        ProblemCase {"firstMacByte",
            fields({"192", "168", "001", "010"}, {"G1", "D8", "9E", "FD", "A2"}),
            FieldProblem {Kind::MacByteNotHex, 0, "G1"}},
        ProblemCase {"lastOctet", fields({"192", "168", "001", "256"}, goodMac),
            FieldProblem {Kind::OctetOver255, 3, "256"}}),
    CaseName());

struct RefusalCase {
    const char *name;
    FieldProblem problem;
    Notice notice;
};

class Refusal : public testing::TestWithParam<RefusalCase> { };

// Each refused field's notice, with the octet's number and its text filled
// in; what the field holds is shown as it is, a brace included.
TEST_P(Refusal, namesTheOctetAndItsText)
{
    EXPECT_EQ(noticeFor(GetParam().problem), GetParam().notice);
}

constexpr auto prompt = NoticeTitle::Prompt;
constexpr auto information = NoticeIcon::Information;
INSTANTIATE_TEST_SUITE_P(NoticeFor, Refusal,
    testing::Values(
        RefusalCase {"over255", {Kind::OctetOver255, 3, "256"}, {prompt, information, "IP4>255"}},
        RefusalCase {"notDecimal", {Kind::OctetNotDecimal, 0, "+12"},
            {prompt, information, "IP1的值“+12”无效，只能是三位十进制数字"}},
        RefusalCase {"placeholdersTyped", {Kind::OctetNotDecimal, 1, "{o"},
            {prompt, information, "IP2的值“{o”无效，只能是三位十进制数字"}},
        RefusalCase {"wholePlaceholderTyped", {Kind::OctetNotDecimal, 2, "{octet}{typed}"},
            {prompt, information, "IP3的值“{octet}{typed}”无效，只能是三位十进制数字"}},
        RefusalCase {"macByte", {Kind::MacByteNotHex, 0, "0G"},
            {NoticeTitle::ProgramName, NoticeIcon::None, "只能输入数字或A-F"}}),
    CaseName());

TEST(CheckFields, normalisesThenRefusesWithTheFirstProblemsNotice)
{
    const CheckedFields passed =
        checkFields(fields({"7", "168", "1", "10"}, {"a", "D8", "9e", "", "A2"}));
    EXPECT_EQ(passed.fields, fields({"007", "168", "001", "010"}, {"0A", "D8", "9E", "00", "A2"}));
    EXPECT_EQ(passed.refusal, std::nullopt);

    const CheckedFields refused = checkFields(fields({"7", "300", "", "999"}, goodMac));
    EXPECT_EQ(refused.fields, fields({"007", "300", "000", "999"}, goodMac));
    EXPECT_EQ(refused.refusal, (Notice {NoticeTitle::Prompt, NoticeIcon::Information, "IP2>255"}));
}

} // namespace
