#include "Brontavi.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "WideText.h"
#include "brontavi/ConfigurationRequest.h"
#include "brontavi/Device.h"
#include "brontavi/MacSuggestion.h"
#include "brontavi/Texts.h"

namespace {

constexpr wchar_t formClass[] = L"TForm1";
constexpr UINT socketMessage = WM_APP + 1;
constexpr UINT_PTR exchangeTimer = 1;
constexpr int buttonId = 120;
constexpr COLORREF clBlue = RGB(0, 0, 255);

// The title of the plain notices: the program file's name.
std::wstring applicationTitle()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return name.substr(0, name.find_last_of(L'.'));
}

HFONT fixedPitchFont(const wchar_t *face, int height, bool underline)
{
    LOGFONTW font {};
    font.lfHeight = height;
    font.lfUnderline = underline;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcsncpy_s(font.lfFaceName, face, _TRUNCATE);
    return CreateFontIndirectW(&font);
}

bool hasEveryGlyph(HDC context, HFONT font, const std::wstring &text)
{
    HGDIOBJ previous = SelectObject(context, font);
    std::vector<WORD> glyphs(text.size());
    const bool complete = GetGlyphIndicesW(context, text.c_str(), static_cast<int>(text.size()),
                              glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
        std::find(glyphs.begin(), glyphs.end(), WORD {0xFFFF}) == glyphs.end();
    SelectObject(context, previous);
    return complete;
}

// "Fixedsys" where it has the glyphs of every text shown; otherwise the first
// fixed-pitch face that has them, so that no Chinese text shows as boxes
// whatever the system's code page.
HFONT createControlFont(int height, bool underline)
{
    const std::wstring shown = wide(brontavi::texts::welcome) + wide(brontavi::texts::ipLabel) +
        wide(brontavi::texts::macLabel) + wide(brontavi::texts::macHint) +
        wide(brontavi::texts::setButton);
    HDC context = GetDC(nullptr);
    HFONT chosen = nullptr;
    for (const wchar_t *face :
        {L"Fixedsys", L"NSimSun", L"SimSun", L"WenQuanYi Micro Hei Mono", L"WenQuanYi Micro Hei"}) {
        HFONT candidate = fixedPitchFont(face, height, underline);
        if (hasEveryGlyph(context, candidate, shown)) {
            chosen = candidate;
            break;
        }
        DeleteObject(candidate);
    }
    ReleaseDC(nullptr, context);
    return chosen ? chosen : fixedPitchFont(L"Fixedsys", height, underline);
}

std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace

TForm1::TForm1(HINSTANCE instance) : m_instance(instance)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_GRAYTEXT);
    windowClass.lpszClassName = formClass;
    RegisterClassExW(&windowClass);

    HDC screen = GetDC(nullptr);
    m_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    // The design gives the outer size, which is what CreateWindow takes.
    m_window = CreateWindowExW(WS_EX_CONTROLPARENT, formClass,
        wide(brontavi::texts::windowCaption).c_str(), WS_OVERLAPPEDWINDOW, scaled(216), scaled(114),
        scaled(514), scaled(205), nullptr, nullptr, instance, this);
    if (!m_window)
        throw std::runtime_error("the window could not be created");
    createControls();
    wireEvents();
    FormCreate();
}

TForm1::~TForm1()
{
    ClientSocket11.reset();
    if (IsWindow(m_window))
        DestroyWindow(m_window);
    DeleteObject(m_controlFont);
    DeleteObject(m_underlinedFont);
}

int TForm1::scaled(int pixels) const
{
    return MulDiv(pixels, m_dpi, 96);
}

void TForm1::createControls()
{
    m_controlFont = createControlFont(-scaled(11), false);
    m_underlinedFont = createControlFont(-scaled(11), true);

    int nextId = 100;
    const auto control = [&](const wchar_t *kind, DWORD style, RECT box, std::wstring_view text,
                             HFONT controlFont) {
        HWND created =
            CreateWindowExW(0, kind, std::wstring(text).c_str(), WS_CHILD | WS_VISIBLE | style,
                scaled(box.left), scaled(box.top), scaled(box.right), scaled(box.bottom), m_window,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(++nextId)), m_instance, nullptr);
        SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont), FALSE);
        return created;
    };
    const auto label = [&](RECT box, std::string_view text, HFONT labelFont = nullptr) {
        return control(L"STATIC", SS_LEFT | SS_NOPREFIX, box, wide(text),
            labelFont ? labelFont : m_controlFont);
    };
    const auto edit = [&](RECT box, const wchar_t *text, int maxLength) {
        HWND created =
            control(L"EDIT", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, box, text, m_controlFont);
        // The field's own limit holds for typing and pasting alike.
        SendMessageW(created, EM_LIMITTEXT, static_cast<WPARAM>(maxLength), 0);
        return created;
    };

    // Boxes are left, top, width, height.
    Label13 = label({96, 8, 320, 16}, brontavi::texts::welcome);
    Label14 = label({168, 24, 136, 16}, brontavi::texts::makerWebAddress, m_underlinedFont);
    Label1 = label({8, 52, 152, 16}, brontavi::texts::ipLabel);
    edit1 = edit({176, 48, 49, 24}, L"192", 3);
    Edit2 = edit({224, 48, 49, 24}, L"168", 3);
    Edit3 = edit({272, 48, 49, 24}, L"001", 3);
    Edit4 = edit({320, 48, 49, 24}, L"010", 3);
    Label7 = label({384, 51, 64, 16}, brontavi::texts::octetRange);
    Label2 = label({8, 85, 152, 16}, brontavi::texts::macLabel);
    Edit5 = edit({176, 80, 33, 24}, L"00", 2);
    SendMessageW(Edit5, EM_SETREADONLY, TRUE, 0);
    Edit6 = edit({208, 80, 33, 24}, L"69", 2);
    Edit7 = edit({240, 80, 33, 24}, L"D8", 2);
    Edit8 = edit({272, 80, 33, 24}, L"9E", 2);
    Edit9 = edit({304, 80, 33, 24}, L"FD", 2);
    Edit10 = edit({336, 80, 33, 24}, L"A2", 2);
    Label8 = label({384, 84, 112, 16}, brontavi::texts::macHint);
    nextId = buttonId - 1;
    Button1 = control(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, {136, 128, 289, 25},
        wide(brontavi::texts::setButton), m_controlFont);

    ClientSocket11 = std::make_unique<TClientSocket1>(m_window, socketMessage);
    ClientSocket11->setPort(brontavi::devicePort);
}

// The tab order is the order of creation; the socket's events come as
// messages to the window.
void TForm1::wireEvents()
{
    m_keyPressHandlers = {
        {edit1, &TForm1::edit1KeyPress},
        {Edit2, &TForm1::Edit2KeyPress},
        {Edit3, &TForm1::Edit3KeyPress},
        {Edit4, &TForm1::Edit4KeyPress},
        {Edit5, &TForm1::Edit5KeyPress},
        {Edit6, &TForm1::Edit6KeyPress},
        {Edit7, &TForm1::Edit7KeyPress},
        {Edit8, &TForm1::Edit8KeyPress},
        {Edit9, &TForm1::Edit9KeyPress},
        {Edit10, &TForm1::Edit10KeyPress},
    };
    for (const auto &[field, handler] : m_keyPressHandlers)
        SetWindowSubclass(field, fieldProc, 0, reinterpret_cast<DWORD_PTR>(this));

    ClientSocket11->onConnect = [this] { ClientSocket11Connect(); };
    ClientSocket11->onRead = [this] { ClientSocket11Read(); };
    ClientSocket11->onDisconnect = [this] { ClientSocket11Disconnect(); };
    ClientSocket11->onError = [this](int error) { ClientSocket11Error(error); };
}

// Every run proposes fresh MAC bytes 1 to 5 before the window is first shown.
void TForm1::FormCreate()
{
    const auto suggested = brontavi::suggestMacBytes();
    const auto fields = macEdits();
    for (std::size_t i = 0; i < fields.size(); ++i)
        SetWindowTextW(fields[i], wide(suggested[i]).c_str());
}

LRESULT CALLBACK TForm1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *creation = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(
            window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto *form = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form || !form->m_window)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return form->handleMessage(message, wParam, lParam);
    } catch (const std::exception &error) {
        reportError(window, error.what());
    }
    return 0;
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == buttonId && HIWORD(wParam) == BN_CLICKED) {
            Button1Click();
            return 0;
        }
        break;
    case socketMessage:
        ClientSocket11->handleMessage(wParam, lParam);
        return 0;
    case WM_TIMER:
        if (wParam == exchangeTimer) {
            ExchangeTimerTimer();
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC:
        return controlColour(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam));
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

// The system colours by name: the read-only field on the scroll-bar colour,
// the labels on the window's disabled-text grey.
LRESULT TForm1::controlColour(HWND control, HDC context)
{
    if (control == Edit5) {
        SetBkColor(context, GetSysColor(COLOR_SCROLLBAR));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
    }
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    if (control == Label13)
        text = clBlue;
    else if (control == Label14 || control == Label7 || control == Label8)
        text = GetSysColor(COLOR_ACTIVECAPTION);
    SetTextColor(context, text);
    SetBkMode(context, TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_GRAYTEXT));
}

LRESULT CALLBACK TForm1::fieldProc(
    HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR formPointer)
{
    auto *form = reinterpret_cast<TForm1 *>(formPointer);
    try {
        return form->fieldMessage(field, message, wParam, lParam);
    } catch (const std::exception &error) {
        reportError(form->m_window, error.what());
    }
    return 0;
}

LRESULT TForm1::fieldMessage(HWND field, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE: {
        // Enter and Escape reach the field as characters, to be filtered
        // like any other; Tab still moves between the controls.
        LRESULT code = DefSubclassProc(field, message, wParam, lParam);
        const auto *keyMessage = reinterpret_cast<const MSG *>(lParam);
        if (keyMessage && keyMessage->message == WM_KEYDOWN &&
            (keyMessage->wParam == VK_RETURN || keyMessage->wParam == VK_ESCAPE))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_CHAR: {
        wchar_t key = static_cast<wchar_t>(wParam);
        (this->*m_keyPressHandlers.at(field))(key);
        if (key == 0)
            return 0;
        return DefSubclassProc(field, message, key, lParam);
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(field, fieldProc, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(field, message, wParam, lParam);
}

void TForm1::edit1KeyPress(wchar_t &key)
{
    decimalKeyPress(key);
}
void TForm1::Edit2KeyPress(wchar_t &key)
{
    decimalKeyPress(key);
}
void TForm1::Edit3KeyPress(wchar_t &key)
{
    decimalKeyPress(key);
}
void TForm1::Edit4KeyPress(wchar_t &key)
{
    decimalKeyPress(key);
}
void TForm1::Edit5KeyPress(wchar_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit6KeyPress(wchar_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit7KeyPress(wchar_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit8KeyPress(wchar_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit9KeyPress(wchar_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit10KeyPress(wchar_t &key)
{
    hexKeyPress(key);
}

void TForm1::decimalKeyPress(wchar_t &key)
{
    applyKeyPress(brontavi::filterDecimalKey(key), key);
}

void TForm1::hexKeyPress(wchar_t &key)
{
    applyKeyPress(brontavi::filterHexKey(key), key);
}

// A refused key brings its notice first; the field then gets nothing.
void TForm1::applyKeyPress(const brontavi::KeyPress &press, wchar_t &key)
{
    if (press.notice)
        showNotice(*press.notice);
    key = static_cast<wchar_t>(press.character);
}

// Set: bring the fields to full width, refuse what must not be sent, and
// only then start the exchange.
void TForm1::Button1Click()
{
    const brontavi::CheckedFields checked = brontavi::checkFields(fieldTexts());
    setFieldTexts(checked.fields);
    if (checked.refusal) {
        showNotice(*checked.refusal);
        return;
    }
    startExchange();
}

void TForm1::startExchange()
{
    EnableWindow(Button1, FALSE);
    m_reply = {};
    ClientSocket11->setHost(std::string(brontavi::deviceAddress));
    SetTimer(
        m_window, exchangeTimer, static_cast<UINT>(brontavi::exchangeDeadline.count()), nullptr);
    try {
        ClientSocket11->open();
    } catch (const std::runtime_error &) {
        finishExchange(false);
    }
}

// The fields stay editable while connecting, so they are checked again:
// nothing goes out that Set would have refused.
void TForm1::ClientSocket11Connect()
{
    const brontavi::CheckedFields checked = brontavi::checkFields(fieldTexts());
    if (checked.refusal) {
        abandonExchange(*checked.refusal);
        return;
    }
    ClientSocket11->sendBuf(brontavi::configurationRequest(checked.fields));
}

void TForm1::ClientSocket11Read()
{
    const auto verdict = m_reply.feed(ClientSocket11->receiveBuf());
    if (verdict != brontavi::DeviceReply::Verdict::Undecided)
        finishExchange(verdict == brontavi::DeviceReply::Verdict::Success);
}

void TForm1::ClientSocket11Disconnect()
{
    finishExchange(m_reply.finish() == brontavi::DeviceReply::Verdict::Success);
}

void TForm1::ClientSocket11Error(int)
{
    finishExchange(false);
}

void TForm1::ExchangeTimerTimer()
{
    finishExchange(false);
}

void TForm1::abandonExchange(const brontavi::Notice &refusal)
{
    KillTimer(m_window, exchangeTimer);
    ClientSocket11->close();
    showNotice(refusal);
    EnableWindow(Button1, TRUE);
}

// One outcome per run: tell the user, then close the window, which ends the program.
void TForm1::finishExchange(bool succeeded)
{
    KillTimer(m_window, exchangeTimer);
    ClientSocket11->close();
    showInformationNotice(
        wide(succeeded ? brontavi::texts::setSucceeded : brontavi::texts::setFailed));
    EnableWindow(Button1, TRUE);
    DestroyWindow(m_window);
}

std::array<HWND, brontavi::octetCount> TForm1::octetEdits() const
{
    return {edit1, Edit2, Edit3, Edit4};
}

std::array<HWND, brontavi::macByteCount> TForm1::macEdits() const
{
    return {Edit6, Edit7, Edit8, Edit9, Edit10};
}

brontavi::FieldTexts TForm1::fieldTexts() const
{
    brontavi::FieldTexts fields;
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        fields.octets[i] = utf8(windowText(octetEdits()[i]));
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        fields.macBytes[i] = utf8(windowText(macEdits()[i]));
    return fields;
}

void TForm1::setFieldTexts(const brontavi::FieldTexts &fields)
{
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        SetWindowTextW(octetEdits()[i], wide(fields.octets[i]).c_str());
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        SetWindowTextW(macEdits()[i], wide(fields.macBytes[i]).c_str());
}

void TForm1::showNotice(const brontavi::Notice &notice)
{
    if (notice.kind == brontavi::Notice::Kind::Plain)
        showPlainNotice(wide(notice.text));
    else
        showInformationNotice(wide(notice.text));
}

// Text only, no icon, titled with the program file's name.
void TForm1::showPlainNotice(const std::wstring &text)
{
    MessageBoxW(m_window, text.c_str(), applicationTitle().c_str(), MB_OK);
}

void TForm1::showInformationNotice(const std::wstring &text)
{
    MessageBoxW(m_window, text.c_str(), wide(brontavi::texts::noticeTitle).c_str(),
        MB_OK | MB_ICONINFORMATION);
}

void TForm1::reportError(HWND owner, const char *message)
{
    MessageBoxW(owner, wide(message).c_str(), applicationTitle().c_str(), MB_OK | MB_ICONSTOP);
}
