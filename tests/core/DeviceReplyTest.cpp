#include <gtest/gtest.h>

#include "CaseName.h"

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

class Reply : public testing::TestWithParam<ReplyCase> { };

TEST_P(Reply, failsOnlyOnAnHttpErrorStatusOrNoReply)
{
    DeviceReply reply;
    for (const auto &piece : GetParam().pieces)
        reply.feed(piece);
    EXPECT_EQ(reply.verdict(), GetParam().whileOpen);
    EXPECT_EQ(reply.finish(), GetParam().afterClose);
}

const std::string ok = "HTTP/1.1 200 OK\r\n\r\n<html>ok</html>";

INSTANTIATE_TEST_SUITE_P(Table, Reply,
    testing::Values(ReplyCase {"ok", {ok}, Verdict::Success, Verdict::Success},
        ReplyCase {"redirect", {"HTTP/1.0 302 Found\r\n"}, Verdict::Success, Verdict::Success},
        ReplyCase {
            "badRequest", {"HTTP/1.1 400 Bad Request\r\n"}, Verdict::Failure, Verdict::Failure},
        ReplyCase {
            "serverError", {"HTTP/1.1 500 Internal\r\n"}, Verdict::Failure, Verdict::Failure},
        ReplyCase {"notHttp", {"\x01\x02garbage"}, Verdict::Success, Verdict::Success},
        // Read as HTTP clients read a status line.
        ReplyCase {"lowerCase", {"http/1.1 500 internal server error"}, Verdict::Failure,
            Verdict::Failure},
        ReplyCase {"mixedCase", {"Http/1.0 404 Not Found"}, Verdict::Failure, Verdict::Failure},
        ReplyCase {"emptyLineFirst", {"\r\nHTTP/1.1 500 Internal Server Error"}, Verdict::Failure,
            Verdict::Failure},
        ReplyCase {"emptyLinesSplit", {"\r", "\n\n", "\r\nHT", "TP/1.1 503"}, Verdict::Failure,
            Verdict::Failure},
        ReplyCase {"emptyLineThenOk", {"\n", ok}, Verdict::Success, Verdict::Success},
        ReplyCase {"continueThenEmptyLineThenError",
            {"HTTP/1.1 100 Continue\r\n\r\n\r\nhttp/1.1 500 X"}, Verdict::Failure,
            Verdict::Failure},
        // Empty lines alone are an answer, though not an error one.
        ReplyCase {"emptyLinesOnly", {"\r\n\r\n"}, Verdict::Undecided, Verdict::Success},
        ReplyCase {"htmlOnly", {"<html>500</html>"}, Verdict::Success, Verdict::Success},
        ReplyCase {"byteByByte", {"H", "T", "T", "P", "/", "1", ".", "1", " ", "5", "0", "3"},
            Verdict::Failure, Verdict::Failure},
        ReplyCase {
            "splitBeforeCode", {"HTTP/1.1 ", "404 Not Found"}, Verdict::Failure, Verdict::Failure},
        ReplyCase {"versionTooLong", {"HTTP/11111.1 500"}, Verdict::Success, Verdict::Success},
        ReplyCase {"noSpace", {"HTTP/1.1500"}, Verdict::Success, Verdict::Success},
        // Cut off before the code: some reply came, and it showed no error.
        ReplyCase {"cutOff", {"HTTP/1."}, Verdict::Undecided, Verdict::Success},
        ReplyCase {"nothing", {}, Verdict::Undecided, Verdict::Failure},
        // Interim responses are skipped; the next status line decides.
        ReplyCase {"continueThenError", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 X\r\n"},
            Verdict::Failure, Verdict::Failure},
        ReplyCase {"continueThenOk", {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK"},
            Verdict::Success, Verdict::Success},
        ReplyCase {"interimWithHeaders",
            {"HTTP/1.1 102 Processing\r\nX-A: 1\r\n\r\nHTTP/1.1 103 Early\r\n\r\n",
                "HTTP/1.1 404 Not Found\r\n"},
            Verdict::Failure, Verdict::Failure},
        ReplyCase {"interimSplitAnywhere", {"HTTP/1.1 1", "00\r", "\n\r", "\nHTTP/1.", "1 4", "03"},
            Verdict::Failure, Verdict::Failure},
        ReplyCase {"interimShortStatusLine", {"HTTP/1.1 1\n\nHTTP/1.1 500"}, Verdict::Failure,
            Verdict::Failure},
        ReplyCase {"interimThenNotHttp", {"HTTP/1.1 100 Continue\r\n\r\n<html>"}, Verdict::Success,
            Verdict::Success},
        // An interim response only: the device never gave its answer.
        ReplyCase {
            "interimOnly", {"HTTP/1.1 100 Continue\r\n\r\n"}, Verdict::Undecided, Verdict::Failure},
        ReplyCase {"interimCutOff", {"HTTP/1.1 100 Contin"}, Verdict::Undecided, Verdict::Failure},
        ReplyCase {"emptyPieces", {"", ""}, Verdict::Undecided, Verdict::Failure}),
    CaseName());

// Header lines of an interim response are counted, not kept.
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
}

} // namespace
