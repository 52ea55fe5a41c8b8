#include <gtest/gtest.h>

#include "CaseName.h"
#include "RequestCheck.h"
#include "brontavi/ConfigurationRequest.h"

namespace {

const std::string good =
    brontavi::configurationRequest({{"192", "168", "001", "010"}, {"69", "D8", "9E", "FD", "A2"}});

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(RequestCheck, acceptsTheProgramsRequestAndSaysWhatTheDeviceTakes)
{
    const device::RequestVerdict verdict = device::checkRequest(good);
    EXPECT_TRUE(verdict.accepted) << verdict.difference;
    EXPECT_EQ(
        device::describe(verdict), "request well formed: IP 192.168.1.10, MAC 00:69:D8:9E:FD:A2");
}

struct Spoiled {
    const char *name;
    std::string request;
    std::string differenceMentions;
};

class Refused : public testing::TestWithParam<Spoiled> { };

TEST_P(Refused, namesTheFirstDifference)
{
    const device::RequestVerdict verdict = device::checkRequest(GetParam().request);
    EXPECT_FALSE(verdict.accepted);
    EXPECT_NE(verdict.difference.find(GetParam().differenceMentions), std::string::npos)
        << verdict.difference;
}

INSTANTIATE_TEST_SUITE_P(Table, Refused,
    testing::Values(
        Spoiled {"requestLine", replaced(good, "POST /x6.tzg", "POST /x7.tzg"), "header line 1:"},
        Spoiled {"headerCase", replaced(good, "Keep-Alive", "keep-alive"), "header line 10:"},
        Spoiled {"headerOrder",
            replaced(replaced(good, "Accept-Language: zh-cn\r\n", ""),
                "Cache-Control: no-cache\r\n",
                "Cache-Control: no-cache\r\nAccept-Language: zh-cn\r\n"),
            "header line 4:"},
        Spoiled {"lengthMismatch", replaced(good, "Content-Length: 79", "Content-Length: 80"),
            "Content-Length 80"},
        Spoiled {"noEmptyLine", replaced(good, "\r\n\r\n", "\r\n"), "no end"},
        Spoiled {"extraHeader", replaced(good, "no-cache\r\n", "no-cache\r\nX-Extra: 1\r\n"),
            "unexpected header"},
        Spoiled {"shortOctet",
            replaced(replaced(good, "IP1=192", "IP1=7"), "Length: 79", "Length: 77"),
            "IP1 must be 3"},
        Spoiled {"lowerCaseMac", replaced(good, "MAC2=D8", "MAC2=d8"), "MAC2 must be 2"},
        Spoiled {"byteZero", replaced(good, "MAC0=00", "MAC0=01"), "MAC0 must be 00"},
        Spoiled {"octetOver255", replaced(good, "IP3=001", "IP3=256"), "IP3 is over 255"},
        Spoiled {
            "fieldOrder", replaced(good, "IP1=192&IP2=168", "IP2=168&IP1=192"), "body field 1"},
        Spoiled {"injectedField",
            replaced(replaced(good, "MAC5=A2", "MAC5=A2&X=1"), "Length: 79", "Length: 83"),
            "11 fields"}),
    CaseName());

TEST(RequestLength, waitsForTheHeaderBlockThenTrustsContentLength)
{
    EXPECT_FALSE(device::requestLength("POST / HTTP/1.1\r\nContent-Length: 5\r\n"));
    EXPECT_EQ(device::requestLength("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n"), 43u);
    EXPECT_EQ(device::requestLength("GET / HTTP/1.1\r\n\r\n"), 18u);
    EXPECT_EQ(device::requestLength(good.substr(0, 546)), 625u);
}

} // namespace
