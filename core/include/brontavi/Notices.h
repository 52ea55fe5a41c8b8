#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every notice the program shows, said once: its title, its icon and its
// text, in UTF-8. The front ends draw a notice as the core gives it; the
// documents and the tests read this file for the list of notices.
namespace brontavi {

// The program's own name (the name of its file, as the system shows it),
// or texts::noticeTitle ("提示").
enum class NoticeTitle { ProgramName, Prompt };
enum class NoticeIcon { None, Information };

// In a definition's text, "{octet}" stands for the octet's number (1 to 4)
// and "{typed}" for what that field holds.
struct NoticeDefinition {
    NoticeTitle title;
    NoticeIcon icon;
    std::string_view text;
};

namespace notices {

// A key that an address field does not take.
inline constexpr NoticeDefinition onlyDigits {
    NoticeTitle::ProgramName, NoticeIcon::None, "只能输入数字"};
// A key that a MAC field does not take; from Set, a MAC byte that is not two
// hexadecimal digits.
inline constexpr NoticeDefinition onlyHexDigits {
    NoticeTitle::ProgramName, NoticeIcon::None, "只能输入数字或A-F"};
// From Set: an octet over 255.
inline constexpr NoticeDefinition octetOver255 {
    NoticeTitle::Prompt, NoticeIcon::Information, "IP{octet}>255"};
// From Set: an octet that is not three decimal digits.
inline constexpr NoticeDefinition octetNotDecimal {NoticeTitle::Prompt, NoticeIcon::Information,
    "IP{octet}的值“{typed}”无效，只能是三位十进制数字"};
// The outcomes.
inline constexpr NoticeDefinition setSucceeded {
    NoticeTitle::Prompt, NoticeIcon::Information, "设置完成，请重新启动计算机"};
inline constexpr NoticeDefinition setFailed {NoticeTitle::Prompt, NoticeIcon::Information,
    "设置失败，请检查本机IP地址是否是192.168.1.XXX,或重启计算机"};

} // namespace notices

// A notice as the window shows it.
struct Notice {
    NoticeTitle title;
    NoticeIcon icon;
    std::string text;

    friend bool operator==(const Notice &, const Notice &) = default;
};

// What a definition's placeholders stand for in one notice.
struct NoticeFill {
    std::size_t octet = 0; // 1 to 4
    std::string_view typed;
};

// The definition with its placeholders filled in, in one pass: what the
// user typed is copied as it is, never read for placeholders itself.
Notice noticeOf(const NoticeDefinition &definition, const NoticeFill &fill = {});

} // namespace brontavi
