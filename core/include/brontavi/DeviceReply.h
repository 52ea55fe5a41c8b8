#pragma once

#include <cstddef>
#include <string_view>

namespace brontavi {

// Reads the device's reply just far enough to tell an HTTP error status
// (400 and up) from anything else, as HTTP clients read a status line:
// "HTTP/" in any case after any empty lines, the version 1.x (or 2), one or
// more spaces or tabs, exactly three digits, then a space, a tab, a line end
// or the end of the reply. Interim responses (1xx) are skipped through their
// empty line: the status line after them decides. Any other reply, HTTP or
// not, counts as success; no reply at all, or only interim ones, as failure.
// Reads byte by byte and keeps nothing, so the verdict does not depend on
// how the reply is split into reads, and no reply costs memory.
class DeviceReply {
public:
    enum class Verdict { Undecided, Success, Failure };

    // Takes the next bytes of the reply; returns the verdict so far.
    Verdict feed(std::string_view bytes);
    // The reply ended (the connection closed, or the wait for it is over):
    // decide on what has arrived.
    Verdict finish();

    Verdict verdict() const { return m_verdict; }

private:
    enum class Reading {
        LineStart, // before a status line: empty lines are skipped
        Protocol, // within "HTTP/"
        Major, // the version's first digit
        AfterMajor, // "." after a 1, the gap after a 2
        Minor, // the version's second digit
        FirstGap, // the first space or tab before the code
        Gap, // more spaces or tabs, or the code's first digit
        Code, // the status code's digits
        AfterCode, // what ends the code
        InterimHeaders, // an interim response's header lines, up to its empty line
    };

    void read(char c);
    void readStatusLine(char c);
    void statusRead();
    void skipInterimHeader(char c);
    void notHttp() { m_verdict = Verdict::Success; }

    Reading m_reading = Reading::LineStart;
    std::size_t m_matched = 0; // characters of "HTTP/", or digits of the code, read
    int m_major = 0;
    int m_code = 0;
    std::size_t m_lineLength = 0; // characters of the interim header line read so far
    bool m_answered = false; // some of a final reply has arrived, empty lines included
    Verdict m_verdict = Verdict::Undecided;
};

} // namespace brontavi
