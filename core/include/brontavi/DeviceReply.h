#pragma once

#include <string>
#include <string_view>

namespace brontavi {

// Reads the start of the device's reply just far enough to tell an HTTP
// error status (400 and up) from anything else. Any other reply, HTTP or
// not, counts as success; no reply at all, as failure.
class DeviceReply {
public:
    enum class Verdict { Undecided, Success, Failure };

    // Takes the next bytes of the reply; returns the verdict so far.
    Verdict feed(std::string_view bytes);
    // The connection ended: decide on what has arrived.
    Verdict finish();

    Verdict verdict() const { return m_verdict; }

private:
    Verdict decide() const;

    std::string m_start; // the reply's first bytes, until decided
    Verdict m_verdict = Verdict::Undecided;
};

} // namespace brontavi
