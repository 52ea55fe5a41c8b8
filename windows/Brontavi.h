#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "ClientSocket1.h"
#include "brontavi/DeviceReply.h"
#include "brontavi/FieldRules.h"

// The one window: the new IPv4 address and MAC address of the converter,
// and the button that writes them into it. Every field filters what is
// typed into it; the button checks the fields, then sends them to the
// device in one request and ends the program with the outcome.
class TForm1 {
public:
    explicit TForm1(HINSTANCE instance);
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    HWND handle() const { return m_window; }

    // The default error report: an exception that escaped a handler.
    static void reportError(HWND owner, const char *message);

private:
    // A keystroke handler sees the typed character first; it may replace it,
    // or set it to 0 so that the field ignores the keystroke.
    using KeyPressHandler = void (TForm1::*)(wchar_t &key);

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK fieldProc(
        HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR formPointer);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT fieldMessage(HWND field, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT controlColour(HWND control, HDC context);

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
    void decimalKeyPress(wchar_t &key);
    void hexKeyPress(wchar_t &key);
    void applyKeyPress(const brontavi::KeyPress &press, wchar_t &key);

    void Button1Click();
    void ClientSocket11Connect();
    void ClientSocket11Read();
    void ClientSocket11Disconnect();
    void ClientSocket11Error(int error);
    void ExchangeTimerTimer();

    std::array<HWND, brontavi::octetCount> octetEdits() const;
    std::array<HWND, brontavi::macByteCount> macEdits() const;
    brontavi::FieldTexts fieldTexts() const;
    void setFieldTexts(const brontavi::FieldTexts &fields);

    void startExchange();
    void abandonExchange(const brontavi::Notice &refusal);
    void finishExchange(bool succeeded);

    void showNotice(const brontavi::Notice &notice);
    void showPlainNotice(const std::wstring &text);
    void showInformationNotice(const std::wstring &text);

    int scaled(int pixels) const;

    HINSTANCE m_instance;
    HWND m_window = nullptr;
    int m_dpi = 96;
    HFONT m_controlFont = nullptr;
    HFONT m_underlinedFont = nullptr;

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

    std::map<HWND, KeyPressHandler> m_keyPressHandlers;
    brontavi::DeviceReply m_reply;
};
