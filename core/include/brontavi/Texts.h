#pragma once

#include <string_view>

// Every text the user sees or hears, in UTF-8, shared by all front ends;
// the notices, with their titles and icons, are in Notices.h.
namespace brontavi::texts {

inline constexpr std::string_view windowCaption = "Brontavi 参数设置";
inline constexpr std::string_view welcome = "欢迎使用HarvendelBrontavi以太网转换器";
inline constexpr std::string_view makerWebAddress = "harvendel.example";
inline constexpr std::string_view ipLabel = "Brontavi 转换器IP :";
inline constexpr std::string_view octetRange = "(0..255)";
inline constexpr std::string_view macLabel = "Brontavi 转换器MAC:";
inline constexpr std::string_view macHint = "两位十六进制数";
inline constexpr std::string_view setButton = "将参数设置到Brontavi 中";

// The title of the notices that do not carry the program's name (Notices.h).
inline constexpr std::string_view noticeTitle = "提示";
// On standard error when no display can be opened: "无法打开显示（DISPLAY=:9，
// WAYLAND_DISPLAY未设置）", naming each display the program could have used.
inline constexpr std::string_view noDisplay = "无法打开显示";
inline constexpr std::string_view notSet = "未设置";

// The default error report, for an error that carries no message of its own.
inline constexpr std::string_view unknownError = "未知错误";

// What a screen reader says of the controls.
inline constexpr std::string_view octetFieldNames[] = {
    "转换器IP第1段", "转换器IP第2段", "转换器IP第3段", "转换器IP第4段"};
inline constexpr std::string_view macFieldNames[] = {"转换器MAC第0字节", "转换器MAC第1字节",
    "转换器MAC第2字节", "转换器MAC第3字节", "转换器MAC第4字节", "转换器MAC第5字节"};
inline constexpr std::string_view octetFieldDescription = "转换器新IP地址的一段，0到255的十进制数";
inline constexpr std::string_view macFieldDescription =
    "转换器MAC地址的一个字节，两位十六进制数（0-9、A-F）";
inline constexpr std::string_view fixedMacFieldDescription =
    "转换器MAC地址的第0字节，固定为00，不能修改";
inline constexpr std::string_view setButtonDescription =
    "检查参数并写入转换器；结果会以提示告知，然后程序退出";

} // namespace brontavi::texts
