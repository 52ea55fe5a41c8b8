#pragma once

#include <string_view>

// Every text the user sees, in UTF-8, shared by all front ends.
namespace brontavi::texts {

inline constexpr std::string_view windowCaption = "Brontavi 参数设置";
inline constexpr std::string_view welcome = "欢迎使用HarvendelBrontavi以太网转换器";
inline constexpr std::string_view makerWebAddress = "harvendel.example";
inline constexpr std::string_view ipLabel = "Brontavi 转换器IP :";
inline constexpr std::string_view octetRange = "(0..255)";
inline constexpr std::string_view macLabel = "Brontavi 转换器MAC:";
inline constexpr std::string_view macHint = "两位十六进制数";
inline constexpr std::string_view setButton = "将参数设置到Brontavi 中";

inline constexpr std::string_view noticeTitle = "提示";
inline constexpr std::string_view onlyDigits = "只能输入数字";
inline constexpr std::string_view onlyHexDigits = "只能输入数字或A-F";
inline constexpr std::string_view setSucceeded = "设置完成，请重新启动计算机";
inline constexpr std::string_view setFailed =
    "设置失败，请检查本机IP地址是否是192.168.1.XXX,或重启计算机";

} // namespace brontavi::texts
