#include "brontavi/Notices.h"

#include <string>
#include <utility>

namespace brontavi {

Notice noticeOf(const NoticeDefinition &definition, const NoticeFill &fill)
{
    constexpr std::string_view octetMark = "{octet}";
    constexpr std::string_view typedMark = "{typed}";
    std::string text;
    std::string_view rest = definition.text;
    while (!rest.empty()) {
        if (rest.starts_with(octetMark)) {
            text += std::to_string(fill.octet);
            rest.remove_prefix(octetMark.size());
        } else if (rest.starts_with(typedMark)) {
            text += fill.typed;
            rest.remove_prefix(typedMark.size());
        } else {
            text += rest.front();
            rest.remove_prefix(1);
        }
    }
    return {definition.title, definition.icon, std::move(text)};
}

} // namespace brontavi
