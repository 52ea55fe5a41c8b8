#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CaseName.h"
#include "RequestCheck.h"
#include "brontavi/ConfigurationRequest.h"

namespace {

// Made inside each test, never while the tests are being listed: a request
// that cannot be made, or spoiled, fails that test alone.
std::string good()
{
    brontavi::FieldTexts fields;
    fields.octets = {"192", "168", "001", "010"};
    fields.macBytes = {"69", "D8", "9E", "FD", "A2"};
    return brontavi::configurationRequest(brontavi::checkFields(fields).sendable.value());
}

// What replaces what, in order, to spoil the good request.
using Spoiling = std::vector<std::pair<std::string, std::string>>;

TEST(RequestCheck, acceptsTheProgramsRequestAndSaysWhatTheDeviceTakes)
{
    const device::RequestVerdict verdict = device::checkRequest(good());
    EXPECT_TRUE(verdict.accepted) << verdict.difference;
    // The octets lose their padding, 001 to 1 and 010 to 10, and the fixed MAC0 byte 00 leads the
    // five given bytes.
    EXPECT_EQ(
        device::describe(verdict), "request well formed: IP 192.168.1.10, MAC 00:69:D8:9E:FD:A2");
}

struct Spoiled {
    const char *name;
    Spoiling spoiling;
    std::string differenceMentions;
};

class Refused : public testing::TestWithParam<Spoiled> { };

TEST_P(Refused, namesTheFirstDifference)
{
    std::string request = good();
    for (const auto &[from, to] : GetParam().spoiling) {
        // Only the first match is replaced, and later pairs search the text already changed, so
        // the pairs' order matters.
        const auto at = request.find(from);
        // A pair that matches nothing would leave the request unspoiled, so the test stops here.
        ASSERT_NE(at, std::string::npos) << "the request has no \"" << from << '"';
        request.replace(at, from.size(), to);
    }
    const device::RequestVerdict verdict = device::checkRequest(request);
    EXPECT_FALSE(verdict.accepted);
    EXPECT_NE(verdict.difference.find(GetParam().differenceMentions), std::string::npos)
        << verdict.difference;
}

// Cases that resize the body also correct Content-Length, or the length mismatch could be reported
// instead: 192 to 7 drops two bytes, 79 to 77; losing &MAC5=A2 drops eight, to 71; &X=1 adds four,
// to 83.
INSTANTIATE_TEST_SUITE_P(Table, Refused,
    testing::Values(
        Spoiled {"requestLine", Spoiling {{"POST /x6.tzg", "POST /x7.tzg"}}, "header line 1:"},
        Spoiled {"headerCase", Spoiling {{"Keep-Alive", "keep-alive"}}, "header line 10:"},
        Spoiled {"headerOrder",
            Spoiling {{"Accept-Language: zh-cn\r\n", ""},
                {"Cache-Control: no-cache\r\n",
                    "Cache-Control: no-cache\r\nAccept-Language: zh-cn\r\n"}},
            "header line 4:"},
        Spoiled {"lengthMismatch", Spoiling {{"Content-Length: 79", "Content-Length: 80"}},
            "Content-Length 80"},
        Spoiled {"noEmptyLine", Spoiling {{"\r\n\r\n", "\r\n"}}, "no end"},
        Spoiled {"extraHeader", Spoiling {{"no-cache\r\n", "no-cache\r\nX-Extra: 1\r\n"}},
            "unexpected header"},
        Spoiled {"shortOctet", Spoiling {{"IP1=192", "IP1=7"}, {"Length: 79", "Length: 77"}},
            "IP1 must be 3"},
        Spoiled {"lowerCaseMac", Spoiling {{"MAC2=D8", "MAC2=d8"}}, "MAC2 must be 2"},
        Spoiled {"byteZero", Spoiling {{"MAC0=00", "MAC0=01"}}, "MAC0 must be 00"},
        Spoiled {"octetOver255", Spoiling {{"IP3=001", "IP3=256"}}, "IP3 is over 255"},
        Spoiled {"fieldOrder", Spoiling {{"IP1=192&IP2=168", "IP2=168&IP1=192"}}, "body field 1"},
        Spoiled {"bodyStopsShort", Spoiling {{"&MAC5=A2", ""}, {"Length: 79", "Length: 71"}},
            "9 fields"},
        Spoiled {"injectedField",
            Spoiling {{"MAC5=A2", "MAC5=A2&X=1"}, {"Length: 79", "Length: 83"}}, "11 fields"}),
    CaseName());

TEST(RequestLength, waitsForTheHeaderBlockThenTrustsContentLength)
{
    EXPECT_FALSE(device::requestLength("POST / HTTP/1.1\r\nContent-Length: 5\r\n"));
    EXPECT_EQ(device::requestLength("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n"), 43u);
    EXPECT_EQ(device::requestLength("GET / HTTP/1.1\r\n\r\n"), 18u);
    // The header block alone is enough: its 546 bytes plus the declared 79 give 625, with no body
    // byte present.
    EXPECT_EQ(device::requestLength(good().substr(0, 546)), 625u);
}

} // namespace
