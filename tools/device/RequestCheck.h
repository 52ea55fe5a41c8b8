#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace device {

// What the converter makes of one configuration request.
struct RequestVerdict {
    bool accepted = false;
    std::string difference; // the first departure from what the device expects
    std::string ipAddress; // what the device would now take, when accepted
    std::string macAddress;
};

// How many bytes the request has, once its header block is in and its
// Content-Length read; nothing while the header block is incomplete.
std::optional<std::size_t> requestLength(std::string_view received);

// Checks a whole request strictly: the request line and every header line
// in order and to the letter, the empty line, a Content-Length that matches
// the body, and the ten form fields in order with their widths and digits.
RequestVerdict checkRequest(std::string_view request);

// One readable line for the log.
std::string describe(const RequestVerdict &verdict);

} // namespace device
