#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "brontavi/Device.h"
#include "brontavi/DeviceReply.h"
#include "brontavi/FieldRules.h"
#include "brontavi/FormDesign.h"

namespace brontavi {

// The window, as the parameter form needs it.
class FormView {
public:
    virtual FieldTexts fieldTexts() const = 0;
    virtual void setFieldTexts(const FieldTexts &fields) = 0;
    // Modal: the window's event loop runs on while the notice is open, so
    // other events may reach the form before this returns.
    virtual void showNotice(const Notice &notice) = 0;
    virtual void setSetButtonEnabled(bool enabled) = 0;
    // Closes the window, which ends the program.
    virtual void closeForm() = 0;

protected:
    ~FormView() = default;
};

// The connection to the device and the exchange's deadline. Its events come
// back to the form from the event loop, never from inside these calls.
class DeviceLink {
public:
    // Starts connecting and returns at once; false when it cannot even start.
    virtual bool openConnection(std::string_view host, std::uint16_t port) = 0;
    // Drops the connection; no event of it arrives afterwards.
    virtual void closeConnection() = 0;
    virtual void send(std::string_view bytes) = 0;
    // One deadline at a time: starting it again replaces the one running.
    virtual void startDeadline(std::chrono::milliseconds after) = 0;
    virtual void stopDeadline() = 0;

protected:
    ~DeviceLink() = default;
};

// What the parameter window does, without a window: the keystroke filters,
// the MAC suggestion, the Set action and the one exchange with the device
// that ends the program. Front ends forward their events here and carry out
// what it asks of them through FormView and DeviceLink.
class ParameterForm {
public:
    enum class State {
        Idle, // Set is enabled
        Connecting,
        AwaitingReply, // the request is sent
        Ended, // the outcome is told; nothing changes it any more
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ParameterForm(FormView &view, DeviceLink &link, Clock clock = std::chrono::steady_clock::now);

    // How long an exchange may go without an outcome before it counts as failed.
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
    State state() const { return m_state; }

    // The window is created: MAC bytes 1 to 5 get their suggestion.
    void created(const std::array<std::string, macByteCount> &suggestion);
    // A character typed into a field with the given filter: the character the
    // field is to receive, or 0 when it is refused (after its notice).
    char32_t keyTyped(design::KeyFilter filter, char32_t typed);

    void setClicked();
    void connected();
    void bytesArrived(std::string_view bytes);
    void peerClosed();
    void socketError();
    void deadlinePassed();

private:
    bool exchangeRunning() const;
    void abandon(const Notice &refusal);
    void finish(bool succeeded);

    FormView &m_view;
    DeviceLink &m_link;
    Clock m_clock;
    std::chrono::milliseconds m_deadline = exchangeDeadline;
    std::chrono::steady_clock::time_point m_setAt;
    DeviceReply m_reply;
    State m_state = State::Idle;
};

} // namespace brontavi
