#include "brontavi/ConfigurationRequest.h"

#include "brontavi/Device.h"

namespace brontavi {

std::string configurationBody(const SendableFields &fields)
{
    const FieldTexts &sent = fields.texts();
    std::string body;
    for (std::size_t i = 0; i < octetCount; ++i)
        body += (i == 0 ? "IP" : "&IP") + std::to_string(i + 1) + '=' + sent.octets[i];
    body += "&MAC0=00";
    for (std::size_t i = 0; i < macByteCount; ++i)
        body += "&MAC" + std::to_string(i + 1) + '=' + sent.macBytes[i];
    return body;
}

std::string configurationRequest(const SendableFields &fields)
{
    const std::string body = configurationBody(fields);
    const std::string address(deviceAddress);
    // The header lines are those of the browser the device's own page was
    // made for; the device may depend on any of them, so they stay verbatim.
    return "POST /x6.tzg HTTP/1.1\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
           "application/x-shockwave-flash, application/vnd.ms-excel, "
           "application/vnd.ms-powerpoint, application/msword, */*\r\n"
           "Referer: http://" +
        address +
        "/para_set.htm\r\n"
        "Accept-Language: zh-cn\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; "
        ".NET CLR 1.1.4322; .NET CLR 2.0.50727)\r\n"
        "Host: " +
        address + "\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n"
        "Connection: Keep-Alive\r\n"
        "Cache-Control: no-cache\r\n"
        "\r\n" +
        body;
}

} // namespace brontavi
