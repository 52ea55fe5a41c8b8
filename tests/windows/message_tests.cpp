// The Windows front end's parts handed the messages, and the orders of
// them, that Wine never produces by itself: the close of a connection
// reported before its last bytes were read, a connection that fails, a key
// pressed before a notice was painted but reaching it later, a notice
// whose caption is wider than its text, and the characters an input method
// or Ctrl+Backspace hands a field on Windows. Loopback only.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <imm.h>

#include "Brontavi.h"
#include "CaseName.h"
#include "ClientSocket1.h"
#include "FormLook.h"
#include "NoticeBox.h"

using namespace std::chrono_literals;

namespace {

constexpr UINT socketMessage = WM_APP + 1;

// The device below needs Windows Sockets before the client starts it.
const bool socketsStarted = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

// A window of its own that only carries the socket's messages.
class MessageWindow {
public:
    MessageWindow()
        : m_handle(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
              GetModuleHandleW(nullptr), nullptr))
    {
    }
    ~MessageWindow() { DestroyWindow(m_handle); }
    MessageWindow(const MessageWindow &) = delete;
    MessageWindow &operator=(const MessageWindow &) = delete;
    HWND handle() const { return m_handle; }

    // The next socket message with this event, as Windows Sockets posted it;
    // fails the test when none comes.
    MSG next(long event)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        MSG message {};
        while (std::chrono::steady_clock::now() < giveUp) {
            if (PeekMessageW(&message, m_handle, socketMessage, socketMessage, PM_REMOVE) &&
                WSAGETSELECTEVENT(message.lParam) == event)
                return message;
            Sleep(5);
        }
        ADD_FAILURE() << "no socket message with event " << event << " in 30 s";
        return {};
    }
    // Throws away what Windows Sockets has queued so far.
    void dropQueued()
    {
        MSG message {};
        while (PeekMessageW(&message, m_handle, socketMessage, socketMessage, PM_REMOVE)) { }
    }

private:
    HWND m_handle;
};

// A socket listening on a loopback port of the system's choosing, which
// port is set to.
SOCKET listenOnLoopback(std::uint16_t &port)
{
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    listen(listener, 1);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// A device on loopback that answers one connection with the given bytes and
// closes it.
class LoopbackDevice {
public:
    explicit LoopbackDevice(std::string answer) : m_listener(listenOnLoopback(m_port))
    {
        m_serving = std::thread([this, answer] {
            const SOCKET connection = accept(m_listener, nullptr, nullptr);
            if (connection == INVALID_SOCKET)
                return;
            send(connection, answer.data(), static_cast<int>(answer.size()), 0);
            shutdown(connection, SD_SEND);
            closesocket(connection);
        });
    }
    ~LoopbackDevice()
    {
        closesocket(m_listener);
        if (m_serving.joinable())
            m_serving.join();
    }
    LoopbackDevice(const LoopbackDevice &) = delete;
    LoopbackDevice &operator=(const LoopbackDevice &) = delete;

    std::uint16_t port() const { return m_port; }
    // The answer has been sent and the connection closed.
    void waitUntilDone() { m_serving.join(); }

private:
    std::uint16_t m_port = 0; // set as the listener is made
    SOCKET m_listener = INVALID_SOCKET;
    std::thread m_serving;
};

// A device on loopback that takes one connection and, once told to, reads
// everything sent on it until the client closes.
class LoopbackSink {
public:
    LoopbackSink() : m_listener(listenOnLoopback(m_port))
    {
        m_reading = std::thread([this] {
            const SOCKET connection = accept(m_listener, nullptr, nullptr);
            if (connection == INVALID_SOCKET)
                return;
            WaitForSingleObject(m_startReading, INFINITE);
            char buffer[65536];
            for (int count; (count = recv(connection, buffer, sizeof buffer, 0)) > 0;) {
                m_bytes.append(buffer, static_cast<std::size_t>(count));
                m_received.fetch_add(static_cast<std::size_t>(count));
            }
            closesocket(connection);
        });
    }
    ~LoopbackSink()
    {
        SetEvent(m_startReading);
        closesocket(m_listener);
        if (m_reading.joinable())
            m_reading.join();
        CloseHandle(m_startReading);
    }
    LoopbackSink(const LoopbackSink &) = delete;
    LoopbackSink &operator=(const LoopbackSink &) = delete;

    std::uint16_t port() const { return m_port; }
    void startReading() { SetEvent(m_startReading); }
    std::size_t received() const { return m_received.load(); }
    // Everything read, once the client has closed.
    const std::string &bytes()
    {
        m_reading.join();
        return m_bytes;
    }

private:
    std::uint16_t m_port = 0; // set as the listener is made
    SOCKET m_listener;
    HANDLE m_startReading = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<std::size_t> m_received {0};
    std::string m_bytes;
    std::thread m_reading;
};

// Every event the socket reports, in order, and what its reads received.
struct Heard {
    std::vector<std::string> events;
    std::string received;

    void listenTo(TClientSocket &socket)
    {
        socket.onConnect = [this] { events.push_back("connect"); };
        socket.onRead = [this, &socket] {
            events.push_back("read");
            received += socket.receiveBuf();
        };
        socket.onDisconnect = [this] { events.push_back("disconnect"); };
        socket.onError = [this](int error) { events.push_back("error " + std::to_string(error)); };
    }
};

std::uint16_t portWhereNothingListens()
{
    LoopbackDevice closed("");
    return closed.port(); // closed again as it goes
}

// The socket connected to a device on loopback, its connection handed
// over as Windows Sockets reported it.
void connectOnLoopback(TClientSocket &socket, MessageWindow &window, std::uint16_t port)
{
    socket.setHost("127.0.0.1");
    socket.setPort(port);
    socket.open();
    const MSG connected = window.next(FD_CONNECT);
    socket.handleMessage(connected.wParam, connected.lParam);
}

const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// A client socket with a window of its own, connecting to a loopback device
// that answers with the given bytes; connected holds Windows Sockets' own
// FD_CONNECT message, not yet handed to the socket.
struct Connection {
    explicit Connection(std::string deviceAnswer) : device(std::move(deviceAnswer))
    {
        heard.listenTo(socket);
        socket.setHost("127.0.0.1");
        socket.setPort(device.port());
        socket.open();
        connected = window.next(FD_CONNECT);
    }
    // An event for this socket, as Windows may deliver it.
    void hand(long event, int error = 0)
    {
        socket.handleMessage(connected.wParam, WSAMAKESELECTREPLY(event, error));
    }

    MessageWindow window;
    LoopbackDevice device;
    TClientSocket socket {window.handle(), socketMessage};
    Heard heard;
    MSG connected {};
};

// Windows may report the close before the last bytes were read; they are
// the device's answer, and are read first. Wine always posts FD_READ first,
// so the close is handed over here before anything else.
TEST(ClientSocketMessages, closeReportedBeforeTheAnswerWasRead)
{
    ASSERT_TRUE(socketsStarted);
    // An answer one read takes, and one that takes more than one.
    for (const std::string &sent : {answer, answer + std::string(40000, 'x')}) {
        SCOPED_TRACE(std::to_string(sent.size()) + " bytes");
        Connection connection(sent);
        connection.socket.handleMessage(connection.connected.wParam, connection.connected.lParam);
        connection.device.waitUntilDone();

        connection.window.dropQueued();
        connection.hand(FD_CLOSE);
        EXPECT_EQ(connection.heard.events.front(), "connect");
        EXPECT_EQ(connection.heard.events.back(), "disconnect");
        EXPECT_TRUE(connection.heard.received == sent)
            << "read " << connection.heard.received.size() << " of " << sent.size() << " bytes";
    }
}

// A connection that cannot be made is told at once, as an error, never as a
// connection.
TEST(ClientSocketMessages, connectionThatFailsIsAnErrorAtOnce)
{
    MessageWindow window;
    TClientSocket socket(window.handle(), socketMessage);
    Heard heard;
    heard.listenTo(socket);
    socket.setHost("127.0.0.1");
    socket.setPort(portWhereNothingListens());
    socket.open();
    const MSG failed = window.next(FD_CONNECT);
    ASSERT_NE(WSAGETSELECTERROR(failed.lParam), 0);
    socket.handleMessage(failed.wParam, failed.lParam);
    EXPECT_EQ(heard.events,
        std::vector<std::string> {"error " + std::to_string(WSAGETSELECTERROR(failed.lParam))});
}

// More than the system takes at once, to a device that does not read yet:
// sendBuf takes it all, and the rest goes out as Windows Sockets makes room
// (FD_WRITE), whole and in order.
TEST(ClientSocketMessages, bufferLargerThanTheSystemTakesIsSentWhole)
{
    LoopbackSink device;
    MessageWindow window;
    TClientSocket socket(window.handle(), socketMessage);
    Heard heard;
    heard.listenTo(socket);
    connectOnLoopback(socket, window, device.port());

    // Twice the most Linux lets a socket's send buffer grow to by default
    // (net.ipv4.tcp_wmem, 4 MiB), under Wine as natively.
    std::string bytes(std::size_t {8} << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 / 3);
    ASSERT_EQ(socket.sendBuf(bytes), static_cast<int>(bytes.size()));
    device.startReading();
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    while (device.received() < bytes.size() && std::chrono::steady_clock::now() < giveUp) {
        MSG message {};
        if (PeekMessageW(&message, window.handle(), socketMessage, socketMessage, PM_REMOVE))
            socket.handleMessage(message.wParam, message.lParam);
        else
            Sleep(1);
    }
    socket.close();
    EXPECT_TRUE(device.bytes() == bytes) << "the device received " << device.received() << " of "
                                         << bytes.size() << " bytes, or other bytes";
    EXPECT_EQ(heard.events, std::vector<std::string> {"connect"});
}

// A device on loopback that, once connected, sends without end until told
// to stop or until it has sent its limit.
class LoopbackFlood {
public:
    LoopbackFlood() : m_listener(listenOnLoopback(m_port))
    {
        m_sending = std::thread([this] {
            const SOCKET connection = accept(m_listener, nullptr, nullptr);
            if (connection == INVALID_SOCKET)
                return;
            const std::string block(65536, 'x');
            while (!m_stop.load() && m_sent.load() < limit) {
                const int sent = send(connection, block.data(), static_cast<int>(block.size()), 0);
                if (sent <= 0)
                    break;
                m_sent.fetch_add(static_cast<std::size_t>(sent));
            }
            m_done.store(true);
            closesocket(connection);
        });
    }
    ~LoopbackFlood()
    {
        m_stop.store(true);
        closesocket(m_listener);
        if (m_sending.joinable())
            m_sending.join();
    }
    LoopbackFlood(const LoopbackFlood &) = delete;
    LoopbackFlood &operator=(const LoopbackFlood &) = delete;

    static constexpr std::size_t limit = std::size_t {256} << 20;
    std::uint16_t port() const { return m_port; }
    // It has stopped sending: told to, or its limit reached.
    bool done() const { return m_done.load(); }
    void stop() { m_stop.store(true); }

private:
    std::uint16_t m_port = 0; // set as the listener is made
    SOCKET m_listener;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_done {false};
    std::atomic<std::size_t> m_sent {0};
    std::thread m_sending;
};

// A peer that never stops sending cannot hold the window: each read takes
// what one call gives, and a message posted to the window meanwhile is
// answered while the peer still sends.
TEST(ClientSocketMessages, peerThatNeverStopsSendingLeavesTheWindowAnswering)
{
    ASSERT_TRUE(socketsStarted);
    constexpr UINT otherMessage = WM_APP + 2;
    LoopbackFlood device;
    MessageWindow window;
    TClientSocket socket(window.handle(), socketMessage);
    Heard heard;
    heard.listenTo(socket);
    connectOnLoopback(socket, window, device.port());

    bool posted = false;
    bool answered = false;
    bool peerStillSending = false;
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    while (!answered && std::chrono::steady_clock::now() < giveUp) {
        MSG message {};
        if (!PeekMessageW(&message, window.handle(), 0, 0, PM_REMOVE)) {
            Sleep(1);
            continue;
        }
        if (message.message == otherMessage) {
            answered = true;
            peerStillSending = !device.done();
        } else if (message.message == socketMessage) {
            socket.handleMessage(message.wParam, message.lParam);
            if (!posted && !heard.received.empty()) {
                PostMessageW(window.handle(), otherMessage, 0, 0);
                posted = true;
            }
        }
    }
    device.stop();
    socket.close();
    EXPECT_TRUE(answered) << "the window's message was never answered";
    EXPECT_TRUE(peerStillSending) << "answered only once the peer had stopped, after "
                                  << heard.received.size() << " bytes";
}

struct HandedMessage {
    const char *name;
    long event;
    int error;
    std::vector<std::string> heard; // after the connection
};

class HandedToAnOpenSocket : public testing::TestWithParam<HandedMessage> { };

// Each event as Windows may deliver it, on a connection whose device has
// said nothing yet.
TEST_P(HandedToAnOpenSocket, isReportedAsWhatItSays)
{
    Connection connection("");
    connection.socket.handleMessage(connection.connected.wParam, connection.connected.lParam);
    connection.heard.events.clear();

    connection.hand(GetParam().event, GetParam().error);
    EXPECT_EQ(connection.heard.events, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(Table, HandedToAnOpenSocket,
    testing::Values(HandedMessage {"closeWithNothingUnread", FD_CLOSE, 0, {"disconnect"}},
        HandedMessage {"closeWithAnError", FD_CLOSE, WSAECONNRESET,
            {"error " + std::to_string(WSAECONNRESET)}},
        HandedMessage {
            "readWithAnError", FD_READ, WSAENETDOWN, {"error " + std::to_string(WSAENETDOWN)}}),
    CaseName());

// What a device receives on a new connection over which the request alone
// is sent: the request, and no bytes left from before.
std::string receivedWithRequest(TClientSocket &socket, MessageWindow &window)
{
    LoopbackSink device;
    connectOnLoopback(socket, window, device.port());
    const std::string request = "request";
    EXPECT_EQ(socket.sendBuf(request), static_cast<int>(request.size()));
    device.startReading();
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (device.received() < request.size() && std::chrono::steady_clock::now() < giveUp)
        Sleep(5);
    Sleep(100); // anything sent before the request would be here by now
    socket.close();
    return device.bytes();
}

// Bytes handed over with no connection are not taken, so that none can lead
// a later connection's request.
TEST(ClientSocketMessages, sendingWithoutConnectionTakesNothing)
{
    ASSERT_TRUE(socketsStarted);
    MessageWindow window;
    TClientSocket socket(window.handle(), socketMessage);
    Heard heard;
    heard.listenTo(socket);
    EXPECT_EQ(socket.sendBuf("stale"), SOCKET_ERROR);

    const std::string received = receivedWithRequest(socket, window);
    EXPECT_TRUE(received == "request")
        << "the device received " << received.size() << " bytes: " << received.substr(0, 40);
    EXPECT_EQ(heard.events, std::vector<std::string> {"connect"});
}

// A connection closed with bytes still unsent (its device read nothing)
// leaves none of them to lead the next connection's request.
TEST(ClientSocketMessages, closeLeavesNothingUnsentForTheNextConnection)
{
    ASSERT_TRUE(socketsStarted);
    MessageWindow window;
    TClientSocket socket(window.handle(), socketMessage);
    Heard heard;
    heard.listenTo(socket);
    {
        LoopbackSink deaf;
        connectOnLoopback(socket, window, deaf.port());
        // More than the system takes at once (see bufferLargerThanTheSystemTakesIsSentWhole).
        const std::string unsent(std::size_t {8} << 20, 'x');
        ASSERT_EQ(socket.sendBuf(unsent), static_cast<int>(unsent.size()));
        socket.close();
        window.dropQueued();
    }
    const std::string received = receivedWithRequest(socket, window);
    EXPECT_TRUE(received == "request")
        << "the device received " << received.size() << " bytes: " << received.substr(0, 40);
    EXPECT_EQ(heard.events, (std::vector<std::string> {"connect", "connect"}));
}

// What is still queued for a socket closed since is dropped.
TEST(ClientSocketMessages, nothingIsReportedAfterClose)
{
    Connection connection(answer);
    connection.socket.close();
    for (const long event : {FD_CONNECT, FD_READ, FD_CLOSE})
        connection.hand(event);
    EXPECT_TRUE(connection.heard.events.empty());
}

struct KeyTime {
    const char *name;
    std::chrono::milliseconds paintedAgo; // when the notice was first painted
    std::chrono::milliseconds pressedAfterPaint; // when the key was pressed
    bool answers;
};

class NoticeKeyTime : public testing::TestWithParam<KeyTime> { };

// The key reaches the notice only now; it answers only if it was pressed
// once the notice could have been seen.
TEST_P(NoticeKeyTime, judgedByWhenTheKeyWasPressed)
{
    const KeyTime &row = GetParam();
    brontavi::NoticeKeys keys;
    keys.shown(brontavi::NoticeKeys::Clock::now() - row.paintedAgo);
    MSG key {};
    key.message = WM_KEYDOWN;
    key.wParam = VK_RETURN;
    key.time =
        GetTickCount() - static_cast<DWORD>((row.paintedAgo - row.pressedAfterPaint).count());
    EXPECT_EQ(NoticeBox::keyAnswers(keys, key), row.answers);
}

INSTANTIATE_TEST_SUITE_P(Table, NoticeKeyTime,
    testing::Values(
        // Painted longer than the seeing time ago, on a slow machine.
        KeyTime {"pressedBeforeThePaint", 400ms, -100ms, false},
        KeyTime {"pressedJustAfterThePaint", 400ms, 50ms, false},
        KeyTime {"pressedOnceItCouldBeSeen", 400ms, 350ms, true},
        // A time stamp later than now counts as now: not yet seen.
        KeyTime {"stampedLaterThanNow", 100ms, 1100ms, false}),
    CaseName());

// What a thread timer finds of the open notice before it answers it.
struct SeenBox {
    RECT frame {};
    RECT client {};
    RECT button {};
    bool found = false;
};
SeenBox seenBox;

BOOL CALLBACK findBox(HWND window, LPARAM)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring_view(className) != L"#32770" || !IsWindowVisible(window))
        return TRUE;
    seenBox.found = true;
    GetWindowRect(window, &seenBox.frame);
    GetClientRect(window, &seenBox.client);
    GetWindowRect(GetDlgItem(window, IDOK), &seenBox.button);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&seenBox.button), 2);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK measureAndAnswer(HWND, UINT, UINT_PTR timer, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), findBox, 0);
    if (seenBox.found)
        KillTimer(nullptr, timer);
}

int captionWidth(const std::wstring &caption)
{
    NONCLIENTMETRICSW metrics {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC context = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(context, font);
    SIZE size {};
    GetTextExtentPoint32W(context, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(context, previous);
    ReleaseDC(nullptr, context);
    DeleteObject(font);
    return size.cx;
}

// A short refusal text under a long caption: the box is widened until the
// caption fits beside the title bar's icon and buttons, and its button is
// centred again.
TEST(NoticeBoxWindow, widenedForItsCaptionWithItsButtonCentred)
{
    const std::wstring caption = L"Brontavi_SET Brontavi_SET Brontavi_SET Brontavi_SET";
    seenBox = {};
    const UINT_PTR timer = SetTimer(nullptr, 0, 300, measureAndAnswer);
    NoticeBox::show(nullptr, L"只能输入数字", caption, MB_OK);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(seenBox.found);

    const int titleBarButton =
        std::max(GetSystemMetrics(SM_CXSIZE), GetSystemMetrics(SM_CYCAPTION));
    EXPECT_GE(seenBox.frame.right - seenBox.frame.left,
        brontavi::design::noticeWidthForCaption(captionWidth(caption), titleBarButton));
    const int leftGap = seenBox.button.left;
    const int rightGap = seenBox.client.right - seenBox.button.right;
    EXPECT_GT(leftGap, 0);
    EXPECT_LE(std::abs(leftGap - rightGap), 2) << "left " << leftGap << ", right " << rightGap;
}

// What the notices a thread timer answered said, in order.
std::vector<std::wstring> answeredNotices;

BOOL CALLBACK readAndAnswerNotice(HWND window, LPARAM)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring_view(className) != L"#32770" || !IsWindowVisible(window))
        return TRUE;
    wchar_t text[256] = {};
    GetDlgItemTextW(window, 0xFFFF, text, 256); // a message box's text
    answeredNotices.emplace_back(text);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK answerNotices(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), readAndAnswerNotice, 0);
}

std::wstring textOf(HWND field)
{
    wchar_t text[32] = {};
    GetWindowTextW(field, text, 32);
    return text;
}

using brontavi::design::ControlId;

// What a field of the window did with what it was handed: its text after,
// and the notices answered meanwhile.
struct Handed {
    std::wstring text;
    std::vector<std::wstring> notices;
};

// The window's own field, its text set and the caret at its end, handed
// whatever hand() does to it while a thread timer reads and answers notices.
template<typename Hand>
Handed handField(ControlId id, const wchar_t *before, Hand hand)
{
    answeredNotices.clear();
    std::wstring after;
    {
        TForm1 form(GetModuleHandleW(nullptr));
        HWND field = GetDlgItem(form.handle(), formlook::controlIdOf(id));
        SetWindowTextW(field, before);
        SendMessageW(field, EM_SETSEL, wcslen(before), static_cast<LPARAM>(wcslen(before)));
        const UINT_PTR timer = SetTimer(nullptr, 0, 100, answerNotices);
        hand(field);
        KillTimer(nullptr, timer);
        after = textOf(field);
    }
    // The window's end posts the thread's quit: not for the next test.
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    return {after, answeredNotices};
}

std::vector<std::wstring> noticesOf(const wchar_t *notice)
{
    return *notice ? std::vector<std::wstring> {notice} : std::vector<std::wstring> {};
}

struct FieldCharacter {
    const char *name;
    ControlId field;
    const wchar_t *before;
    UINT message;
    wchar_t character;
    const wchar_t *notice; // empty: none
    const wchar_t *after;
};

class FieldCharacters : public testing::TestWithParam<FieldCharacter> { };

// The window's own field, handed a character as Windows hands it: filtered
// as a typed key, with its notice, and typed as one where it is taken.
TEST_P(FieldCharacters, areFilteredAsTypedKeys)
{
    const FieldCharacter &row = GetParam();
    const Handed handed = handField(row.field, row.before,
        [&row](HWND field) { SendMessageW(field, row.message, row.character, 1); });
    EXPECT_EQ(handed.text, row.after);
    EXPECT_EQ(handed.notices, noticesOf(row.notice));
}

INSTANTIATE_TEST_SUITE_P(Table, FieldCharacters,
    testing::Values(
        // A hanzi an input method commits (WM_IME_CHAR, as Windows sends it).
        FieldCharacter {"hanziInAnOctet", ControlId::edit1, L"19", WM_IME_CHAR, L'\u4E2D',
            L"只能输入数字", L"19"},
        FieldCharacter {"hanziInAMacByte", ControlId::Edit6, L"", WM_IME_CHAR, L'\u554A',
            L"只能输入数字或A-F", L""},
        FieldCharacter {
            "fullWidthDigit", ControlId::Edit2, L"", WM_IME_CHAR, L'\uFF11', L"只能输入数字", L""},
        FieldCharacter {"hanziInTheFixedByte", ControlId::Edit5, L"00", WM_IME_CHAR, L'\u4E2D',
            L"只能输入数字或A-F", L"00"},
        // What an input method passes on as it is types as it would.
        FieldCharacter {"digitCommitted", ControlId::Edit3, L"1", WM_IME_CHAR, L'2', L"", L"12"},
        FieldCharacter {"hexLetterCommitted", ControlId::Edit7, L"", WM_IME_CHAR, L'b', L"", L"B"},
        // Ctrl+Backspace: Windows' edit control gets DEL (0x7F) as a character.
        FieldCharacter {"ctrlBackspaceInAnOctet", ControlId::edit1, L"12", WM_CHAR, L'\x7F',
            L"只能输入数字", L"12"},
        FieldCharacter {"ctrlBackspaceInAMacByte", ControlId::Edit8, L"1A", WM_CHAR, L'\x7F',
            L"只能输入数字或A-F", L"1A"}),
    CaseName());

struct FieldComposition {
    const char *name;
    ControlId field;
    const wchar_t *before;
    const wchar_t *composed;
    LPARAM parts; // what the message says changed: the composition, or its result
    const wchar_t *notice; // empty: none
    const wchar_t *after;
};

class FieldCompositions : public testing::TestWithParam<FieldComposition> { };

// An input method that gives a field a context of its own all the same (as
// Wine's does under X with an on-the-spot style) and composes there: the
// edit control never writes the composition into itself, and the result
// comes through the filter as characters.
// Whether this system's input method manager completes a composition into
// a result by itself, with no input method behind it (Wine 8 does, Wine 10
// does not).
bool completesCompositions()
{
    HIMC context = ImmCreateContext();
    ImmSetCompositionStringW(
        context, SCS_SETSTR, const_cast<wchar_t *>(L"1"), sizeof(wchar_t), nullptr, 0);
    ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
    const bool completed = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0) > 0;
    ImmDestroyContext(context);
    return completed;
}

TEST_P(FieldCompositions, neverReachTheFieldUnfiltered)
{
    const FieldComposition &row = GetParam();
    if ((row.parts & GCS_RESULTSTR) && !completesCompositions())
        GTEST_SKIP() << "this system makes no composition's result without an input method";
    const Handed handed = handField(row.field, row.before, [&row](HWND field) {
        HIMC context = ImmCreateContext();
        ImmAssociateContext(field, context);
        ImmSetCompositionStringW(context, SCS_SETSTR, const_cast<wchar_t *>(row.composed),
            static_cast<DWORD>(wcslen(row.composed) * sizeof(wchar_t)), nullptr, 0);
        if (row.parts & GCS_RESULTSTR) {
            ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
            EXPECT_GT(ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0), 0)
                << "no result to hand the field";
        }
        SendMessageW(field, WM_IME_COMPOSITION, 0, row.parts);
        ImmAssociateContext(field, nullptr);
        ImmDestroyContext(context);
    });
    EXPECT_EQ(handed.text, row.after);
    EXPECT_EQ(handed.notices, noticesOf(row.notice));
}

INSTANTIATE_TEST_SUITE_P(Table, FieldCompositions,
    testing::Values(FieldComposition {"compositionLeftOpen", ControlId::edit1, L"19", L"zhong",
                        GCS_COMPSTR, L"", L"19"},
        FieldComposition {"hanziResult", ControlId::edit1, L"19", L"\u4E2D", GCS_RESULTSTR,
            L"只能输入数字", L"19"},
        FieldComposition {"digitResult", ControlId::Edit2, L"1", L"2", GCS_RESULTSTR, L"", L"12"},
        FieldComposition {
            "compositionInTheFixedByte", ControlId::Edit5, L"00", L"a", GCS_COMPSTR, L"", L"00"}),
    CaseName());

// No field has an input method's context: its keys type as they would
// with the input method off.
TEST(FieldInputMethod, noFieldHasAContext)
{
    {
        TForm1 form(GetModuleHandleW(nullptr));
        for (const ControlId id : {ControlId::edit1, ControlId::Edit2, ControlId::Edit3,
                 ControlId::Edit4, ControlId::Edit5, ControlId::Edit6, ControlId::Edit7,
                 ControlId::Edit8, ControlId::Edit9, ControlId::Edit10}) {
            HWND field = GetDlgItem(form.handle(), formlook::controlIdOf(id));
            HIMC context = ImmGetContext(field);
            EXPECT_EQ(context, nullptr) << formlook::controlIdOf(id);
            if (context)
                ImmReleaseContext(field, context);
        }
    }
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

} // namespace
