#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brontavi {

// Reads the device's reply just far enough to tell an HTTP error status
// (400 and up) from anything else, as HTTP clients read a status line: empty
// lines before it are skipped and "HTTP/" may come in any case. Interim
// responses (1xx) are skipped: the status line after them decides. Any other reply, HTTP or not,
// counts as success; no reply at all, or only interim ones, as failure.
class DeviceReply {
public:
    enum class Verdict { Undecided, Success, Failure };

    // Takes the next bytes of the reply; returns the verdict so far.
    Verdict feed(std::string_view bytes);
    // The connection ended: decide on what has arrived.
    Verdict finish();

    Verdict verdict() const { return m_verdict; }

private:
    enum class Reading { StatusLine, InterimHeaders };
    enum class Status { Incomplete, NotHttp, Interim, Success, Failure };

    static Status readStatusLine(std::string_view start);
    void skipInterimHeaders(std::string_view &bytes);

    Reading m_reading = Reading::StatusLine;
    std::string m_start; // the current response's first bytes, until decided
    std::size_t m_lineLength = 0; // characters of the interim header line read so far
    bool m_answered = false; // some of a final reply has arrived, empty lines included
    Verdict m_verdict = Verdict::Undecided;
};

} // namespace brontavi
