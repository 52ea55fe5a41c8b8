#include <gtest/gtest.h>

#include "CaseName.h"

#include <stdexcept>

#include "brontavi/ConfigurationRequest.h"

using namespace brontavi;

namespace {

const FieldTexts designValues {{"192", "168", "001", "010"}, {"69", "D8", "9E", "FD", "A2"}};

// Written out by hand from the device's expectations, not from the code.
const std::string designRequest =
    "POST /x6.tzg HTTP/1.1\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
    "Referer: http://192.168.1.222/para_set.htm\r\n"
    "Accept-Language: zh-cn\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET "
    "CLR 2.0.50727)\r\n"
    "Host: 192.168.1.222\r\n"
    "Content-Length: 79\r\n"
    "Connection: Keep-Alive\r\n"
    "Cache-Control: no-cache\r\n"
    "\r\n"
    "IP1=192&IP2=168&IP3=001&IP4=010&MAC0=00&MAC1=69&MAC2=D8&MAC3=9E&MAC4=FD&MAC5=A2";

// Fields as Set lets them through.
SendableFields sendable(const FieldTexts &fields)
{
    const CheckedFields checked = checkFields(fields);
    if (!checked.sendable)
        throw std::logic_error("the case's fields are refused");
    return *checked.sendable;
}

TEST(ConfigurationRequest, designValuesGiveTheExact625Bytes)
{
    const std::string request = configurationRequest(sendable(designValues));
    EXPECT_EQ(request, designRequest);
    EXPECT_EQ(request.size(), 625u);
    EXPECT_EQ(request.find("\r\n\r\n") + 4, 546u);
}

struct BodyCase {
    const char *name;
    FieldTexts fields;
    std::string body;
};

class Body : public testing::TestWithParam<BodyCase> { };

TEST_P(Body, isAlways79BytesWithZeroFilledValues)
{
    const std::string body = configurationBody(sendable(GetParam().fields));
    EXPECT_EQ(body, GetParam().body);
    EXPECT_EQ(body.size(), 79u);
    EXPECT_TRUE(configurationRequest(sendable(GetParam().fields)).ends_with(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(Table, Body,
    testing::Values(
        BodyCase {"keepsLeadingZeros",
            {{"007", "000", "010", "255"}, {"00", "0A", "9E", "FD", "A2"}},
            "IP1=007&IP2=000&IP3=010&IP4=255&MAC0=00&MAC1=00&MAC2=0A&MAC3=9E&MAC4=FD&MAC5=A2"},
        // The fields stay editable while connecting: short ones go out zero-filled.
        BodyCase {"shortFieldsAtBuildTime", {{"7", "", "25", "1"}, {"", "a", "9E", "F", "A2"}},
            "IP1=007&IP2=000&IP3=025&IP4=001&MAC0=00&MAC1=00&MAC2=0A&MAC3=9E&MAC4=0F&MAC5=A2"}),
    CaseName());

class Unsafe : public testing::TestWithParam<FieldTexts> { };

// No request can be built from them: the check gives nothing to send.
TEST_P(Unsafe, fieldThatCouldRewriteTheBodyIsNeverSent)
{
    const CheckedFields checked = checkFields(GetParam());
    EXPECT_FALSE(checked.sendable.has_value());
    EXPECT_TRUE(checked.refusal.has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, Unsafe,
    testing::Values(FieldTexts {{"1&2", "168", "001", "010"}, {"69", "D8", "9E", "FD", "A2"}},
        FieldTexts {{"192", "168", "001", "010"}, {"69", "=", "9E", "FD", "A2"}},
        FieldTexts {{"192", "168", "001", "010"}, {"69", "D8", "9E", "FD", "\r\n"}},
        FieldTexts {{"192", "168", "001", "300"}, {"69", "D8", "9E", "FD", "A2"}}));

} // namespace
