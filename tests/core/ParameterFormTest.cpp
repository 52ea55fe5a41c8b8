#include <gtest/gtest.h>

#include "CaseName.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "brontavi/ParameterForm.h"

using namespace brontavi;
using namespace std::chrono_literals;
using State = ParameterForm::State;

namespace {

const std::string succeeded = "设置完成，请重新启动计算机";
const std::string failed = "设置失败，请检查本机IP地址是否是192.168.1.XXX,或重启计算机";

enum class Kind { Set, Connected, Bytes, PeerClosed, Error, Deadline, Edit };

// One thing that happens to the form: at a time after Set, and either from
// the event loop or while the next notice is open (the loop runs on then).
struct Event {
    Kind kind;
    std::string text = {}; // the bytes, or the new text of IP2
    std::chrono::milliseconds at = 0ms;
    bool whileNoticeOpen = false;
};

Event set()
{
    return {Kind::Set};
}
Event connected(std::chrono::milliseconds at = 5ms)
{
    return {Kind::Connected, {}, at};
}
Event bytes(std::string text, std::chrono::milliseconds at = 10ms)
{
    return {Kind::Bytes, std::move(text), at};
}
Event peerClosed(std::chrono::milliseconds at = 20ms)
{
    return {Kind::PeerClosed, {}, at};
}
Event error(std::chrono::milliseconds at = 20ms)
{
    return {Kind::Error, {}, at};
}
Event deadline(std::chrono::milliseconds at)
{
    return {Kind::Deadline, {}, at};
}
Event editIp2(std::string text)
{
    return {Kind::Edit, std::move(text)};
}
Event duringNotice(Event event)
{
    event.whileNoticeOpen = true;
    return event;
}

// The window and the link in one, keeping what the form asked of them.
class Recorder : public FormView, public DeviceLink {
public:
    explicit Recorder(ParameterForm *&form) : m_form(form) { }

    FieldTexts fields {{"192", "168", "001", "010"}, {"69", "D8", "9E", "FD", "A2"}};
    std::vector<Notice> notices;
    std::vector<bool> buttonWhenNoticeShown;
    std::vector<std::string> sent;
    std::vector<std::string> opened;
    std::vector<std::chrono::milliseconds> deadlines;
    bool buttonEnabled = true;
    bool formClosed = false;
    bool linkOpen = false;
    bool deadlineArmed = false;
    bool canOpen = true;
    std::deque<Event> duringNextNotice;
    std::size_t delivered = 0;
    std::chrono::steady_clock::time_point now {};

    FieldTexts fieldTexts() const override { return fields; }
    void setFieldTexts(const FieldTexts &texts) override { fields = texts; }
    void showNotice(const Notice &notice) override
    {
        notices.push_back(notice);
        buttonWhenNoticeShown.push_back(buttonEnabled);
        // What arrives while the notice is open reaches the form now.
        std::deque<Event> pending;
        pending.swap(duringNextNotice);
        for (const Event &event : pending)
            deliver(event);
    }
    void setSetButtonEnabled(bool enabled) override { buttonEnabled = enabled; }
    void closeForm() override { formClosed = true; }

    bool openConnection(std::string_view host, std::uint16_t port) override
    {
        opened.push_back(std::string(host) + ':' + std::to_string(port));
        linkOpen = canOpen;
        return canOpen;
    }
    void closeConnection() override { linkOpen = false; }
    void send(std::string_view bytes) override { sent.emplace_back(bytes); }
    void startDeadline(std::chrono::milliseconds after) override
    {
        deadlines.push_back(after);
        deadlineArmed = true;
    }
    void stopDeadline() override { deadlineArmed = false; }

    void deliver(const Event &event)
    {
        ++delivered;
        now = std::chrono::steady_clock::time_point {} + event.at;
        switch (event.kind) {
        case Kind::Set:
            m_form->setClicked();
            break;
        case Kind::Connected:
            m_form->connected();
            break;
        case Kind::Bytes:
            m_form->bytesArrived(event.text);
            break;
        case Kind::PeerClosed:
            m_form->peerClosed();
            break;
        case Kind::Error:
            m_form->socketError();
            break;
        case Kind::Deadline:
            m_form->deadlinePassed();
            break;
        case Kind::Edit:
            fields.octets[1] = event.text;
            break;
        }
    }

private:
    ParameterForm *&m_form;
};

// Builds the form and its recorder for every test here.
struct Fixture {
    ParameterForm *form = nullptr;
    Recorder recorder {form};
    ParameterForm machine {recorder, recorder, [this] { return recorder.now; }};
    Fixture() { form = &machine; }
};

struct ExchangeCase {
    const char *name;
    std::vector<Event> events;
    std::vector<std::string> notices; // texts, in order
    std::size_t requestsSent;
    State finalState;
};

class Exchange : public testing::TestWithParam<ExchangeCase> { };

TEST_P(Exchange, tellsOneOutcome)
{
    Fixture f;
    Recorder &recorder = f.recorder;
    const std::vector<Event> &events = GetParam().events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].whileNoticeOpen)
            continue; // delivered by the notice the event before it opens
        // Queued before the event that is to open the notice is delivered.
        for (std::size_t next = i + 1; next < events.size() && events[next].whileNoticeOpen; ++next)
            recorder.duringNextNotice.push_back(events[next]);
        recorder.deliver(events[i]);
    }
    EXPECT_EQ(recorder.delivered, events.size()) << "an event meant for a notice that never opened";

    std::vector<std::string> shown;
    for (const Notice &notice : recorder.notices)
        shown.push_back(notice.text);
    EXPECT_EQ(shown, GetParam().notices);
    EXPECT_EQ(recorder.sent.size(), GetParam().requestsSent);
    EXPECT_EQ(f.machine.state(), GetParam().finalState);
    // Never more than one connection per Set, and only ever to the device.
    for (const std::string &target : recorder.opened)
        EXPECT_EQ(target, "192.168.1.222:80");
    const auto sets = std::count_if(GetParam().events.begin(), GetParam().events.end(),
        [](const Event &event) { return event.kind == Kind::Set; });
    EXPECT_LE(recorder.opened.size(), static_cast<std::size_t>(sets));

    const bool ended = GetParam().finalState == State::Ended;
    EXPECT_EQ(recorder.formClosed, ended);
    EXPECT_FALSE(ended && recorder.linkOpen) << "the connection outlives the outcome";
    // Set is usable again, and no deadline is left running, unless an
    // exchange is still under way.
    const bool running =
        GetParam().finalState == State::Connecting || GetParam().finalState == State::AwaitingReply;
    EXPECT_EQ(recorder.buttonEnabled, !running);
    EXPECT_EQ(recorder.deadlineArmed, running);
    // A device that serves one connection at a time is never left held.
    EXPECT_EQ(recorder.linkOpen, running);
}

const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
const std::string serverError = "HTTP/1.1 500 Internal Server Error\r\n\r\n";
const std::string continueThen = "HTTP/1.1 100 Continue\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(Table, Exchange,
    testing::Values(
        // The outcomes.
        ExchangeCase {"reply", {set(), connected(), bytes(ok)}, {succeeded}, 1, State::Ended},
        ExchangeCase {"replyNotHttp", {set(), connected(), bytes("\x01garbage")}, {succeeded}, 1,
            State::Ended},
        ExchangeCase {
            "httpError", {set(), connected(), bytes(serverError)}, {failed}, 1, State::Ended},
        ExchangeCase {"noDevice", {set(), error(3000ms)}, {failed}, 0, State::Ended},
        ExchangeCase {
            "errorAfterSending", {set(), connected(), error()}, {failed}, 1, State::Ended},
        ExchangeCase {
            "closedWithoutAnswer", {set(), connected(), peerClosed()}, {failed}, 1, State::Ended},
        ExchangeCase {"closedAfterPartialStatus",
            {set(), connected(), bytes("HTTP/1."), peerClosed()}, {succeeded}, 1, State::Ended},
        ExchangeCase {"statusInPieces", {set(), connected(), bytes("HTTP/1.1 "), bytes("404 No")},
            {failed}, 1, State::Ended},
        // Interim responses are not the answer; the status after them is.
        ExchangeCase {"continueThenError", {set(), connected(), bytes(continueThen + serverError)},
            {failed}, 1, State::Ended},
        ExchangeCase {"continueThenOk", {set(), connected(), bytes(continueThen), bytes(ok)},
            {succeeded}, 1, State::Ended},
        ExchangeCase {"continueThenSilence", {set(), connected(), bytes(continueThen)}, {}, 1,
            State::AwaitingReply},
        ExchangeCase {"continueThenClose", {set(), connected(), bytes(continueThen), peerClosed()},
            {failed}, 1, State::Ended},
        // The deadline counts from Set and is never cut short.
        ExchangeCase {
            "silentDevice", {set(), connected(), deadline(10000ms)}, {failed}, 1, State::Ended},
        ExchangeCase {"earlyTimerWaitsOn", {set(), connected(), deadline(9500ms)}, {}, 1,
            State::AwaitingReply},
        ExchangeCase {"answerAfterEarlyTimer",
            {set(), connected(), deadline(9500ms), bytes(ok, 9800ms)}, {succeeded}, 1,
            State::Ended},
        ExchangeCase {"earlyTimerThenDeadline",
            {set(), connected(), deadline(9500ms), deadline(10000ms)}, {failed}, 1, State::Ended},
        ExchangeCase {
            "connectNeverAnswered", {set(), deadline(10000ms)}, {failed}, 0, State::Ended},
        // A status line whose end never comes is read as it stands at the deadline.
        ExchangeCase {"errorCodeThenSilence",
            {set(), connected(), bytes("HTTP/1.1 500"), deadline(10000ms)}, {failed}, 1,
            State::Ended},
        ExchangeCase {"okCodeThenSilence",
            {set(), connected(), bytes("HTTP/1.1 200"), deadline(10000ms)}, {succeeded}, 1,
            State::Ended},
        ExchangeCase {"continueThenDeadline",
            {set(), connected(), bytes(continueThen), deadline(10000ms)}, {failed}, 1,
            State::Ended},
        // An outcome once told is final.
        ExchangeCase {"lateEventsChangeNothing",
            {set(), connected(), bytes(ok), error(), bytes(serverError), deadline(10000ms),
                connected(), set()},
            {succeeded}, 1, State::Ended},
        ExchangeCase {"errorWhileSuccessNoticeOpen",
            {set(), connected(), bytes(ok), duringNotice(error())}, {succeeded}, 1, State::Ended},
        ExchangeCase {"replyWhileFailureNoticeOpen",
            {set(), connected(), peerClosed(), duringNotice(bytes(ok))}, {failed}, 1, State::Ended},
        ExchangeCase {"secondSetIgnored", {set(), set(), connected(), bytes(ok)}, {succeeded}, 1,
            State::Ended},
        ExchangeCase {"eventsBeforeSetIgnored", {connected(), bytes(ok), error(), deadline(0ms)},
            {}, 0, State::Idle},
        ExchangeCase {"bytesBeforeConnectIgnored", {set(), bytes(ok), connected()}, {}, 1,
            State::AwaitingReply},
        // The fields are read again when the connection stands.
        ExchangeCase {"spoiledWhileConnecting", {set(), editIp2("1&"), connected()},
            {"IP2的值“01&”无效，只能是三位十进制数字"}, 0, State::Idle},
        ExchangeCase {"spoiledThenCorrectedAndRetried",
            {set(), editIp2("1&"), connected(), editIp2("2"), set(), connected(), bytes(ok)},
            {"IP2的值“01&”无效，只能是三位十进制数字", succeeded}, 1, State::Ended},
        // Set's own checks: nothing is sent and the window stays.
        ExchangeCase {"octetOver255", {editIp2("256"), set()}, {"IP2>255"}, 0, State::Idle}),
    CaseName());

TEST(Exchange, sendsTheFieldsAsTheyStandWhenConnected)
{
    Fixture f;
    f.recorder.fields.octets[0] = "7";
    f.recorder.deliver(set());
    EXPECT_EQ(f.recorder.fields.octets[0], "007");
    f.recorder.deliver(editIp2("25"));
    f.recorder.deliver(connected());
    ASSERT_EQ(f.recorder.sent.size(), 1U);
    EXPECT_EQ(f.recorder.sent[0].size(), 625U);
    EXPECT_NE(f.recorder.sent[0].find("IP1=007&IP2=025&"), std::string::npos);
}

TEST(Exchange, deadlineIsArmedForWhatRemains)
{
    Fixture f;
    f.machine.setDeadline(10000ms);
    f.recorder.deliver(set());
    f.recorder.deliver(deadline(9700ms));
    EXPECT_EQ(f.recorder.deadlines, (std::vector<std::chrono::milliseconds> {10000ms, 300ms}));
}

TEST(Exchange, linkThatCannotStartIsAFailure)
{
    Fixture f;
    f.recorder.canOpen = false;
    f.recorder.deliver(set());
    ASSERT_EQ(f.recorder.notices.size(), 1U);
    EXPECT_EQ(f.recorder.notices[0].text, failed);
    EXPECT_EQ(f.recorder.notices[0].title, NoticeTitle::Prompt);
    EXPECT_EQ(f.recorder.notices[0].icon, NoticeIcon::Information);
    EXPECT_TRUE(f.recorder.formClosed);
}

// Both outcomes are titled "提示" and carry the information icon.
TEST(Exchange, outcomeNoticesLook)
{
    for (const auto &[reply, text] : {std::pair {ok, succeeded},
             std::pair {std::string("HTTP/1.1 500 Error\r\n\r\n"), failed}}) {
        Fixture f;
        f.recorder.deliver(set());
        f.recorder.deliver(connected());
        f.recorder.deliver(bytes(reply));
        EXPECT_EQ(f.recorder.notices,
            (std::vector<Notice> {{NoticeTitle::Prompt, NoticeIcon::Information, text}}));
    }
}

// The button is disabled the moment the exchange starts, and stays so while
// the outcome notice is open; it is enabled before the window closes.
TEST(Exchange, buttonDuringTheExchange)
{
    Fixture f;
    f.recorder.deliver(set());
    EXPECT_FALSE(f.recorder.buttonEnabled);
    f.recorder.deliver(connected());
    EXPECT_FALSE(f.recorder.buttonEnabled);
    f.recorder.deliver(bytes(ok));
    EXPECT_EQ(f.recorder.buttonWhenNoticeShown, std::vector<bool> {false});
    EXPECT_TRUE(f.recorder.buttonEnabled);
    EXPECT_TRUE(f.recorder.formClosed);
}

struct KeyCase {
    const char *name;
    design::KeyFilter filter;
    char32_t typed;
    char32_t received; // 0: refused
    const char *notice; // nullptr: none
};

class Keys : public testing::TestWithParam<KeyCase> { };

TEST_P(Keys, filterWithTheirNotice)
{
    Fixture f;
    EXPECT_EQ(f.machine.keyTyped(GetParam().filter, GetParam().typed), GetParam().received);
    if (GetParam().notice) {
        ASSERT_EQ(f.recorder.notices.size(), 1U);
        EXPECT_EQ(f.recorder.notices[0].text, GetParam().notice);
        EXPECT_EQ(f.recorder.notices[0].title, NoticeTitle::ProgramName);
        EXPECT_EQ(f.recorder.notices[0].icon, NoticeIcon::None);
    } else {
        EXPECT_TRUE(f.recorder.notices.empty());
    }
}

using design::KeyFilter;
INSTANTIATE_TEST_SUITE_P(Table, Keys,
    testing::Values(KeyCase {"decimalDigit", KeyFilter::Decimal, U'7', U'7', nullptr},
        KeyCase {"decimalLetter", KeyFilter::Decimal, U'a', 0, "只能输入数字"},
        KeyCase {"hexLowerCase", KeyFilter::Hexadecimal, U'b', U'B', nullptr},
        KeyCase {"hexOther", KeyFilter::Hexadecimal, U'g', 0, "只能输入数字或A-F"},
        KeyCase {"hexBackspace", KeyFilter::Hexadecimal, 8, 8, nullptr},
        KeyCase {"unfiltered", KeyFilter::None, U'g', U'g', nullptr}),
    CaseName());

TEST(Form, createdShowsTheSuggestion)
{
    Fixture f;
    f.machine.created({"01", "23", "45", "67", "89"});
    EXPECT_EQ(f.recorder.fields.macBytes,
        (std::array<std::string, macByteCount> {"01", "23", "45", "67", "89"}));
    EXPECT_EQ(f.recorder.fields.octets[0], "192");
}

} // namespace
