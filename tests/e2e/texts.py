"""What the program shows, as the user reads it."""

TITLE = "Brontavi 参数设置"
SET_BUTTON = "将参数设置到Brontavi 中"
NOTICE_TITLE = "提示"
PLAIN_TITLE = "Brontavi_SET"
SUCCEEDED = "设置完成，请重新启动计算机"
FAILED = "设置失败，请检查本机IP地址是否是192.168.1.XXX,或重启计算机"
ONLY_DIGITS = "只能输入数字"
ONLY_HEX = "只能输入数字或A-F"
OCTET_FIELD_NAMES = [f"转换器IP第{n}段" for n in range(1, 5)]
MAC_FIELD_NAMES = [f"转换器MAC第{n}字节" for n in range(0, 6)]
