#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ClientSocket1.h"
#include "FormLook.h"
#include "brontavi/FormDesign.h"
#include "brontavi/ParameterForm.h"

// The one window: the new IPv4 address and MAC address of the converter,
// and the button that writes them into it. It builds itself with the look
// of the design and forwards every event to the parameter form, which
// decides what happens.
class TForm1 : private brontavi::FormView, private brontavi::DeviceLink {
public:
    explicit TForm1(HINSTANCE instance);
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    HWND handle() const { return m_window; }

    // The default error report: an exception that escaped a handler.
    static void reportError(HWND owner, std::string_view message);

private:
    // A keystroke handler sees the typed character first; it may replace it,
    // or set it to 0 so that the field ignores the keystroke.
    using KeyPressHandler = void (TForm1::*)(wchar_t &key);
    using ControlId = brontavi::design::ControlId;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK fieldProc(
        HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR formPointer);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT fieldMessage(HWND field, UINT message, WPARAM wParam, LPARAM lParam);
    void activated(WPARAM state);
    void tabFromSet(bool backwards);

    void createControls();
    void wireEvents();
    void FormCreate();

    void edit1KeyPress(wchar_t &key);
    void Edit2KeyPress(wchar_t &key);
    void Edit3KeyPress(wchar_t &key);
    void Edit4KeyPress(wchar_t &key);
    void Edit5KeyPress(wchar_t &key);
    void Edit6KeyPress(wchar_t &key);
    void Edit7KeyPress(wchar_t &key);
    void Edit8KeyPress(wchar_t &key);
    void Edit9KeyPress(wchar_t &key);
    void Edit10KeyPress(wchar_t &key);
    void keyPress(ControlId field, wchar_t &key);

    void Button1Click();
    void ClientSocket11Connect();
    void ClientSocket11Read();
    void ClientSocket11Disconnect();
    void ClientSocket11Error(int error);
    void ExchangeTimerTimer();

    HWND control(ControlId id) const { return m_controls[static_cast<std::size_t>(id)]; }

    // brontavi::FormView
    brontavi::FieldTexts fieldTexts() const override;
    void setFieldTexts(const brontavi::FieldTexts &fields) override;
    void showNotice(const brontavi::Notice &notice) override;
    void setSetButtonEnabled(bool enabled) override;
    void closeForm() override;

    // brontavi::DeviceLink
    bool openConnection(std::string_view host, std::uint16_t port) override;
    void closeConnection() override;
    void send(std::string_view bytes) override;
    void startDeadline(std::chrono::milliseconds after) override;
    void stopDeadline() override;

    HINSTANCE m_instance;
    formlook::FormLook m_look;
    HWND m_window = nullptr;
    HWND m_focused = nullptr; // the control that had the focus when the window was left
    HWND m_focusBeforeExchange = nullptr; // where the focus was when Set was disabled

    HWND edit1 = nullptr;
    HWND Edit2 = nullptr;
    HWND Edit3 = nullptr;
    HWND Edit4 = nullptr;
    HWND Edit5 = nullptr;
    HWND Edit6 = nullptr;
    HWND Edit7 = nullptr;
    HWND Edit8 = nullptr;
    HWND Edit9 = nullptr;
    HWND Edit10 = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND Label7 = nullptr;
    HWND Label8 = nullptr;
    std::unique_ptr<TClientSocket1> ClientSocket11;
    HWND Label13 = nullptr;
    HWND Label14 = nullptr;
    HWND Button1 = nullptr;

    std::array<HWND, brontavi::design::controls.size()> m_controls {};
    std::map<HWND, KeyPressHandler> m_keyPressHandlers;
    brontavi::ParameterForm m_form;
};
