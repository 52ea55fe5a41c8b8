#include <gtest/gtest.h>

#include "CaseName.h"

#include <string>
#include <vector>

#include "brontavi/DeviceReply.h"

using namespace brontavi;
using Verdict = DeviceReply::Verdict;

namespace {

struct ReplyCase {
    const char *name;
    std::vector<std::string> pieces; // as they arrive
    Verdict whileOpen; // after the last piece
    Verdict afterClose;
};

std::string joined(const std::vector<std::string> &pieces)
{
    std::string all;
    for (const auto &piece : pieces)
        all += piece;
    return all;
}

class Reply : public testing::TestWithParam<ReplyCase> { };

TEST_P(Reply, failsOnlyOnAnHttpErrorStatusOrNoReply)
{
    DeviceReply reply;
    for (const auto &piece : GetParam().pieces)
        reply.feed(piece);
    EXPECT_EQ(reply.verdict(), GetParam().whileOpen);
    EXPECT_EQ(reply.finish(), GetParam().afterClose);
}

// However the reply is split into reads, the verdict is the same.
TEST_P(Reply, verdictDoesNotDependOnHowTheReplyIsSplit)
{
    const std::string all = joined(GetParam().pieces);
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
        DeviceReply reply;
        reply.feed(std::string_view(all).substr(0, cut));
        reply.feed(std::string_view(all).substr(cut));
        EXPECT_EQ(reply.verdict(), GetParam().whileOpen) << "cut at " << cut;
        EXPECT_EQ(reply.finish(), GetParam().afterClose) << "cut at " << cut;
    }
    DeviceReply byteByByte;
    for (const char c : all)
        byteByByte.feed(std::string_view(&c, 1));
    EXPECT_EQ(byteByByte.finish(), GetParam().afterClose);
}

const std::string ok = "HTTP/1.1 200 OK\r\n\r\n<html>ok</html>";
constexpr Verdict undecided = Verdict::Undecided;
constexpr Verdict success = Verdict::Success;
constexpr Verdict failure = Verdict::Failure;

INSTANTIATE_TEST_SUITE_P(Table, Reply,
    testing::Values(ReplyCase {"ok", {ok}, success, success},
        ReplyCase {"redirect", {"HTTP/1.0 302 Found\r\n"}, success, success},
        ReplyCase {"badRequest", {"HTTP/1.1 400 Bad Request\r\n"}, failure, failure},
        ReplyCase {"serverError", {"HTTP/1.1 500 Internal\r\n"}, failure, failure},
        ReplyCase {"highestCode", {"HTTP/1.1 999 X"}, failure, failure},
        ReplyCase {"lastSuccessCode", {"HTTP/1.1 399 X"}, success, success},
        ReplyCase {"notHttp", {"\x01\x02garbage"}, success, success},
        // Read as HTTP clients read a status line: the code after one or
        // more spaces or tabs.
        ReplyCase {"twoSpaces", {"HTTP/1.1  500 Internal Server Error\r\n"}, failure, failure},
        ReplyCase {"spaceAndTab", {"HTTP/1.1 \t500 Internal Server Error\r\n"}, failure, failure},
        ReplyCase {"tabOnly", {"HTTP/1.1\t404\tNot Found"}, failure, failure},
        ReplyCase {"manySpaces", {"HTTP/1.0", std::string(100, ' '), "503 X"}, failure, failure},
        ReplyCase {"codeEndsTheLine", {"HTTP/1.1 500\r\n"}, failure, failure},
        ReplyCase {"codeEndsWithLineFeed", {"HTTP/1.1 500\n"}, failure, failure},
        // The code is known only once what follows it is: the end of the
        // reply ends it too.
        ReplyCase {"codeAtTheEnd", {"HTTP/1.1 500"}, undecided, failure},
        ReplyCase {"okCodeAtTheEnd", {"HTTP/1.1 200"}, undecided, success},
        ReplyCase {"lowerCase", {"http/1.1 500 internal server error"}, failure, failure},
        ReplyCase {"mixedCase", {"Http/1.0 404 Not Found"}, failure, failure},
        ReplyCase {"versionTwo", {"HTTP/2 500 X"}, failure, failure},
        ReplyCase {"versionTwoOk", {"HTTP/2  200\r\n"}, success, success},
        // Not a status line: the device answered, not with an HTTP error.
        ReplyCase {"fourDigitCode", {"HTTP/1.1 5000 X"}, success, success},
        ReplyCase {"twoDigitCode", {"HTTP/1.1 50 X"}, success, success},
        ReplyCase {"letterInCode", {"HTTP/1.1 5xx X"}, success, success},
        ReplyCase {"unknownVersion", {"HTTP/9.9 500 X"}, success, success},
        ReplyCase {"versionWithLeadingZero", {"HTTP/01.1 500 X"}, success, success},
        ReplyCase {"versionTwoPointZero", {"HTTP/2.0 500 X"}, success, success},
        ReplyCase {"versionTooLong", {"HTTP/1.11 500"}, success, success},
        ReplyCase {"versionWithoutMinor", {"HTTP/1 500 X"}, success, success},
        ReplyCase {"minorNotADigit", {"HTTP/1.x 500 X"}, success, success},
        ReplyCase {"versionTwoWithoutGap", {"HTTP/2x500 X"}, success, success},
        ReplyCase {"noGap", {"HTTP/1.1500"}, success, success},
        ReplyCase {"codeCutShort", {"HTTP/1.1 5"}, undecided, success},
        ReplyCase {"gapThenLineEnd", {"HTTP/1.1 \r\n500"}, success, success},
        ReplyCase {"spaceBeforeProtocol", {" HTTP/1.1 500 X"}, success, success},
        ReplyCase {"emptyLineFirst", {"\r\nHTTP/1.1 500 Internal Server Error"}, failure, failure},
        ReplyCase {"emptyLinesSplit", {"\r", "\n\n", "\r\nHT", "TP/1.1 503 "}, failure, failure},
        ReplyCase {"emptyLineThenOk", {"\n", ok}, success, success},
        // Empty lines alone are an answer, though not an error one.
        ReplyCase {"emptyLinesOnly", {"\r\n\r\n"}, undecided, success},
        ReplyCase {"htmlOnly", {"<html>500</html>"}, success, success},
        ReplyCase {"byteByByte", {"H", "T", "T", "P", "/", "1", ".", "1", " ", "5", "0", "3", " "},
            failure, failure},
        ReplyCase {"splitBeforeCode", {"HTTP/1.1 ", "404 Not Found"}, failure, failure},
        // Cut off before the code: some reply came, and it showed no error.
        ReplyCase {"cutOff", {"HTTP/1."}, undecided, success},
        ReplyCase {"nothing", {}, undecided, failure},
        // Interim responses are skipped, whatever headers they carry; the
        // next status line decides.
        ReplyCase {"continueThenError", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 X\r\n"},
            failure, failure},
        ReplyCase {"continueWithTwoSpacesThenError",
            {"HTTP/1.1  100 Continue\r\n\r\nHTTP/1.1 500 X\r\n"}, failure, failure},
        ReplyCase {"continueThenEmptyLineThenError",
            {"HTTP/1.1 100 Continue\r\n\r\n\r\nhttp/1.1 500 X"}, failure, failure},
        ReplyCase {"continueThenOk", {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK"}, success,
            success},
        ReplyCase {"interimWithHeaders",
            {"HTTP/1.1 102 Processing\r\nX-A: 1\r\n\r\nHTTP/1.1 103 Early\r\nLink: </a>\r\n\r\n",
                "HTTP/1.1 404 Not Found\r\n"},
            failure, failure},
        ReplyCase {
            "interimCodeEndsItsLine", {"HTTP/1.1 100\r\n\r\nHTTP/1.1 500 X"}, failure, failure},
        // Its line's end is not the empty line that ends its headers.
        ReplyCase {"interimCodeEndsItsLineThenHeader",
            {"HTTP/1.1 100\r\nX-A: 1\r\n\r\nHTTP/1.1 500 X"}, failure, failure},
        ReplyCase {
            "interimBareLineFeeds", {"HTTP/1.1 199 X\nA: b\n\nHTTP/1.1 401 X"}, failure, failure},
        ReplyCase {"interimSplitAnywhere",
            {"HTTP/1.1 1", "00\r", "\n\r", "\nHTTP/1.", "1 4", "03 "}, failure, failure},
        ReplyCase {"interimThenNotHttp", {"HTTP/1.1 100 Continue\r\n\r\n<html>"}, success, success},
        // Not an interim response: "1" alone is no status code.
        ReplyCase {"shortInterimCode", {"HTTP/1.1 1\n\nHTTP/1.1 500"}, success, success},
        // An interim response only: the device never gave its answer.
        ReplyCase {"interimOnly", {"HTTP/1.1 100 Continue\r\n\r\n"}, undecided, failure},
        ReplyCase {"interimAtTheEnd", {"HTTP/1.1 100"}, undecided, failure},
        ReplyCase {"interimCutOff", {"HTTP/1.1 100 Contin"}, undecided, failure},
        ReplyCase {"emptyPieces", {"", ""}, undecided, failure}),
    CaseName());

// Header lines of an interim response, and spaces before a code, are
// counted, not kept.
TEST(Reply, endlessInterimHeadersStayUndecided)
{
    DeviceReply reply;
    reply.feed("HTTP/1.1 100 Continue\r\n");
    const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(reply.feed(line), Verdict::Undecided);
    EXPECT_EQ(reply.feed("\r\nHTTP/1.1 200 OK"), Verdict::Success);
}

TEST(Reply, verdictStaysOnceDecided)
{
    DeviceReply reply;
    EXPECT_EQ(reply.feed("HTTP/1.1 200 OK"), Verdict::Success);
    EXPECT_EQ(reply.feed("HTTP/1.1 500"), Verdict::Success);
    EXPECT_EQ(reply.finish(), Verdict::Success);
}

} // namespace
