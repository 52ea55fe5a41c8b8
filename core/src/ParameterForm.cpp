#include "brontavi/ParameterForm.h"

#include <utility>

#include "brontavi/ConfigurationRequest.h"

namespace brontavi {

ParameterForm::ParameterForm(FormView &view, DeviceLink &link, Clock clock)
    : m_view(view), m_link(link), m_clock(std::move(clock))
{
}

void ParameterForm::created(const std::array<std::string, macByteCount> &suggestion)
{
    FieldTexts fields = m_view.fieldTexts();
    fields.macBytes = suggestion;
    m_view.setFieldTexts(fields);
}

// A refused key brings its notice first; the field then gets nothing.
char32_t ParameterForm::keyTyped(design::KeyFilter filter, char32_t typed)
{
    KeyPress press {typed, std::nullopt};
    if (filter == design::KeyFilter::Decimal)
        press = filterDecimalKey(typed);
    else if (filter == design::KeyFilter::Hexadecimal)
        press = filterHexKey(typed);
    if (press.notice)
        m_view.showNotice(*press.notice);
    return press.character;
}

// Set: bring the fields to full width, refuse what must not be sent, and
// only then start the exchange: one connection, to the device alone.
void ParameterForm::setClicked()
{
    if (m_state != State::Idle)
        return;
    const CheckedFields checked = checkFields(m_view.fieldTexts());
    m_view.setFieldTexts(checked.fields);
    if (checked.refusal) {
        m_view.showNotice(*checked.refusal);
        return;
    }
    m_state = State::Connecting;
    m_view.setSetButtonEnabled(false);
    m_reply = {};
    m_setAt = m_clock();
    m_link.startDeadline(m_deadline);
    if (!m_link.openConnection(deviceAddress, devicePort))
        finish(false);
}

// The fields stay editable while connecting, so they are checked again:
// nothing goes out that Set would have refused.
void ParameterForm::connected()
{
    if (m_state != State::Connecting)
        return;
    const CheckedFields checked = checkFields(m_view.fieldTexts());
    // checkFields gives the fields to send or the refusal, never both.
    if (!checked.sendable) {
        if (checked.refusal)
            abandon(*checked.refusal);
        return;
    }
    m_state = State::AwaitingReply;
    m_link.send(configurationRequest(*checked.sendable));
}

void ParameterForm::bytesArrived(std::string_view bytes)
{
    if (m_state != State::AwaitingReply)
        return;
    const auto verdict = m_reply.feed(bytes);
    if (verdict != DeviceReply::Verdict::Undecided)
        finish(verdict == DeviceReply::Verdict::Success);
}

void ParameterForm::peerClosed()
{
    if (exchangeRunning())
        finish(m_reply.finish() == DeviceReply::Verdict::Success);
}

void ParameterForm::socketError()
{
    if (exchangeRunning())
        finish(false);
}

// A timer may fire a little early; the exchange gets its full time all the
// same. Then what has arrived decides, as when the device closes: a status
// line whose end never came still tells its code.
void ParameterForm::deadlinePassed()
{
    if (!exchangeRunning())
        return;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - m_setAt);
    if (waited < m_deadline) {
        m_link.startDeadline(m_deadline - waited);
        return;
    }
    finish(m_reply.finish() == DeviceReply::Verdict::Success);
}

bool ParameterForm::exchangeRunning() const
{
    return m_state == State::Connecting || m_state == State::AwaitingReply;
}

// Nothing reached the device: the user may correct the fields and try again.
void ParameterForm::abandon(const Notice &refusal)
{
    m_state = State::Idle;
    m_link.stopDeadline();
    m_link.closeConnection();
    m_view.showNotice(refusal);
    m_view.setSetButtonEnabled(true);
}

// One outcome per run, final before the notice opens, so that nothing that
// arrives while it is open can change it. Then the window closes, which
// ends the program.
void ParameterForm::finish(bool succeeded)
{
    m_state = State::Ended;
    m_link.stopDeadline();
    m_link.closeConnection();
    m_view.showNotice(noticeOf(succeeded ? notices::setSucceeded : notices::setFailed));
    m_view.setSetButtonEnabled(true);
    m_view.closeForm();
}

} // namespace brontavi
