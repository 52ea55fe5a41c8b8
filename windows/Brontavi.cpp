#include "Brontavi.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "WideText.h"
#include "brontavi/Colours.h"
#include "brontavi/MacSuggestion.h"
#include "brontavi/Texts.h"

namespace {

namespace design = brontavi::design;

constexpr wchar_t formClass[] = L"TForm1";
constexpr UINT socketMessage = WM_APP + 1;
constexpr UINT_PTR exchangeTimer = 1;
constexpr COLORREF clBlue = RGB(0, 0, 255);

// Each control's identifier is its place in the design's one enumeration.
constexpr int firstControlId = 100;

int controlIdOf(design::ControlId id)
{
    return firstControlId + static_cast<int>(id);
}

COLORREF systemColour(design::Colour role)
{
    switch (role) {
    case design::Colour::WindowText:
        return GetSysColor(COLOR_WINDOWTEXT);
    case design::Colour::GrayText:
        return GetSysColor(COLOR_GRAYTEXT);
    case design::Colour::ActiveCaption:
        return GetSysColor(COLOR_ACTIVECAPTION);
    case design::Colour::ButtonFace:
        return GetSysColor(COLOR_BTNFACE);
    case design::Colour::Blue:
        return clBlue;
    }
    return GetSysColor(COLOR_WINDOWTEXT);
}

// A label's text is made readable enough on the window's background, in
// whatever colour scheme the user has chosen.
COLORREF textColour(const design::Control &control)
{
    if (control.kind != design::Kind::Label)
        return systemColour(control.textColour);
    const auto rgb = [](COLORREF colour) {
        return design::Rgb {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    };
    const design::Rgb shown = design::readableText(rgb(systemColour(control.textColour)),
        rgb(systemColour(design::window.background)), control.textColour);
    return RGB(shown.red, shown.green, shown.blue);
}

HBRUSH systemBrush(design::Colour role)
{
    switch (role) {
    case design::Colour::GrayText:
        return GetSysColorBrush(COLOR_GRAYTEXT);
    case design::Colour::ButtonFace:
        return GetSysColorBrush(COLOR_BTNFACE);
    default:
        return GetSysColorBrush(COLOR_WINDOW);
    }
}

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
    std::wstring shown;
    for (const design::Control &control : design::controls)
        shown += wide(control.text);
    HDC context = GetDC(nullptr);
    HFONT chosen = nullptr;
    const std::wstring designed = wide(design::window.controlFontFamily);
    for (const wchar_t *face : {designed.c_str(), L"NSimSun", L"SimSun",
             L"WenQuanYi Micro Hei Mono", L"WenQuanYi Micro Hei"}) {
        HFONT candidate = fixedPitchFont(face, height, underline);
        if (hasEveryGlyph(context, candidate, shown)) {
            chosen = candidate;
            break;
        }
        DeleteObject(candidate);
    }
    ReleaseDC(nullptr, context);
    return chosen ? chosen : fixedPitchFont(designed.c_str(), height, underline);
}

const wchar_t *windowClassOf(design::Kind kind)
{
    switch (kind) {
    case design::Kind::Label:
        return L"STATIC";
    case design::Kind::Edit:
        return L"EDIT";
    case design::Kind::Button:
        return L"BUTTON";
    }
    return L"STATIC";
}

DWORD styleOf(const design::Control &control)
{
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (control.tabPosition != design::notATabStop)
        style |= WS_TABSTOP;
    switch (control.kind) {
    case design::Kind::Label:
        return style | SS_LEFT | SS_NOPREFIX;
    case design::Kind::Edit:
        return style | ES_AUTOHSCROLL | (control.readOnly ? ES_READONLY : 0);
    case design::Kind::Button:
        return style | BS_PUSHBUTTON;
    }
    return style;
}

// Names and descriptions for screen readers, set on each control's window
// through the system's accessibility services (Dynamic Annotation).
class AccessibleAnnotations {
public:
    AccessibleAnnotations()
    {
        m_comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
            reinterpret_cast<void **>(&m_services));
    }
    ~AccessibleAnnotations()
    {
        if (m_services)
            m_services->Release();
        if (m_comStarted)
            CoUninitialize();
    }
    AccessibleAnnotations(const AccessibleAnnotations &) = delete;
    AccessibleAnnotations &operator=(const AccessibleAnnotations &) = delete;

    void annotate(HWND control, const MSAAPROPID &property, std::string_view text)
    {
        if (m_services && !text.empty())
            m_services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                property, wide(text).c_str());
    }

private:
    IAccPropServices *m_services = nullptr;
    bool m_comStarted = false;
};

// The designed place, or as near it as the work area of the screen it is on
// (the screen less the task bar) allows.
design::Box placeOnScreen(const design::Box &outer)
{
    MONITORINFO monitor {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(
            MonitorFromPoint({outer.left, outer.top}, MONITOR_DEFAULTTONEAREST), &monitor))
        return outer;
    const RECT &work = monitor.rcWork;
    return design::placeWithin(
        outer, {work.left, work.top, work.right - work.left, work.bottom - work.top});
}

std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace

TForm1::TForm1(HINSTANCE instance) : m_instance(instance), m_form(*this, *this)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = systemBrush(design::window.background);
    windowClass.lpszClassName = formClass;
    RegisterClassExW(&windowClass);

    HDC screen = GetDC(nullptr);
    m_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    // The design gives the outer size, which is what CreateWindow takes.
    // The window binds itself to this object at WM_NCCREATE and makes its
    // controls at WM_CREATE.
    const design::Box &designed = design::window.outer;
    const design::Box outer = placeOnScreen({scaled(designed.left), scaled(designed.top),
        scaled(designed.width), scaled(designed.height)});
    CreateWindowExW(WS_EX_CONTROLPARENT, formClass, wide(design::window.caption).c_str(),
        WS_OVERLAPPEDWINDOW, outer.left, outer.top, outer.width, outer.height, nullptr, nullptr,
        instance, this);
    if (!m_window)
        throw std::runtime_error("the window could not be created");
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
    const int fontHeight = -scaled(design::window.fontPixelHeight);
    m_controlFont = createControlFont(fontHeight, false);
    m_underlinedFont = createControlFont(fontHeight, true);

    // Created in tab order within each row, which is the order Tab follows.
    for (const design::Control &designed : design::controls) {
        const design::Box &box = designed.box;
        HWND created = CreateWindowExW(designed.kind == design::Kind::Edit ? WS_EX_CLIENTEDGE : 0,
            windowClassOf(designed.kind), wide(designed.text).c_str(), styleOf(designed),
            scaled(box.left), scaled(box.top), scaled(box.width), scaled(box.height), m_window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlIdOf(designed.id))), m_instance,
            nullptr);
        SendMessageW(created, WM_SETFONT,
            reinterpret_cast<WPARAM>(designed.underlined ? m_underlinedFont : m_controlFont),
            FALSE);
        // The field's own limit holds for typing and pasting alike.
        if (designed.kind == design::Kind::Edit)
            SendMessageW(created, EM_LIMITTEXT, designed.maxLength, 0);
        m_controls[static_cast<std::size_t>(designed.id)] = created;
    }
    describeControls();

    edit1 = control(ControlId::edit1);
    Edit2 = control(ControlId::Edit2);
    Edit3 = control(ControlId::Edit3);
    Edit4 = control(ControlId::Edit4);
    Edit5 = control(ControlId::Edit5);
    Edit6 = control(ControlId::Edit6);
    Edit7 = control(ControlId::Edit7);
    Edit8 = control(ControlId::Edit8);
    Edit9 = control(ControlId::Edit9);
    Edit10 = control(ControlId::Edit10);
    Label1 = control(ControlId::Label1);
    Label2 = control(ControlId::Label2);
    Label7 = control(ControlId::Label7);
    Label8 = control(ControlId::Label8);
    Label13 = control(ControlId::Label13);
    Label14 = control(ControlId::Label14);
    Button1 = control(ControlId::Button1);
    m_focused = edit1;

    ClientSocket11 = std::make_unique<TClientSocket1>(m_window, socketMessage);
}

void TForm1::describeControls()
{
    AccessibleAnnotations annotations;
    for (const design::Control &designed : design::controls) {
        HWND described = control(designed.id);
        annotations.annotate(described, PROPID_ACC_NAME, designed.accessibleName);
        annotations.annotate(described, PROPID_ACC_DESCRIPTION, designed.accessibleDescription);
    }
}

// The socket's events come as messages to the window.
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
    m_form.created(brontavi::suggestMacBytes());
}

LRESULT CALLBACK TForm1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *created =
            static_cast<TForm1 *>(reinterpret_cast<CREATESTRUCTW *>(lParam)->lpCreateParams);
        created->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto *form = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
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
    case WM_CREATE:
        createControls();
        wireEvents();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == controlIdOf(ControlId::Button1) && HIWORD(wParam) == BN_CLICKED) {
            Button1Click();
            return 0;
        }
        break;
    case WM_ACTIVATE:
        activated(wParam);
        return 0;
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
        ClientSocket11.reset();
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

// As dialog boxes do: the focus is kept when the window is left (for a
// notice, say) and given back when it is active again, so the user types on
// where they were. The first activation puts it in edit1.
void TForm1::activated(WPARAM state)
{
    if (LOWORD(state) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(m_window, focus))
            m_focused = focus;
    } else if (m_focused && IsWindow(m_focused)) {
        SetFocus(m_focused);
    }
}

// System colours by the design's roles; labels stand on the window's own
// background, a read-only field on its designed one.
LRESULT TForm1::controlColour(HWND shown, HDC context)
{
    const int place = GetDlgCtrlID(shown) - firstControlId;
    if (place < 0 || static_cast<std::size_t>(place) >= design::controls.size())
        return reinterpret_cast<LRESULT>(systemBrush(design::window.background));
    const design::Control *designed = &design::controls[static_cast<std::size_t>(place)];
    SetTextColor(context, textColour(*designed));
    if (designed->background) {
        SetBkColor(context, systemColour(*designed->background));
        return reinterpret_cast<LRESULT>(systemBrush(*designed->background));
    }
    SetBkMode(context, TRANSPARENT);
    return reinterpret_cast<LRESULT>(systemBrush(design::window.background));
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
        if (key == 0 || !IsWindow(field))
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
    keyPress(ControlId::edit1, key);
}
void TForm1::Edit2KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit2, key);
}
void TForm1::Edit3KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit3, key);
}
void TForm1::Edit4KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit4, key);
}
void TForm1::Edit5KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit5, key);
}
void TForm1::Edit6KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit6, key);
}
void TForm1::Edit7KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit7, key);
}
void TForm1::Edit8KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit8, key);
}
void TForm1::Edit9KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit9, key);
}
void TForm1::Edit10KeyPress(wchar_t &key)
{
    keyPress(ControlId::Edit10, key);
}

void TForm1::keyPress(ControlId field, wchar_t &key)
{
    key = static_cast<wchar_t>(m_form.keyTyped(design::control(field).filter, key));
}

void TForm1::Button1Click()
{
    m_form.setClicked();
}

void TForm1::ClientSocket11Connect()
{
    m_form.connected();
}

void TForm1::ClientSocket11Read()
{
    m_form.bytesArrived(ClientSocket11->receiveBuf());
}

void TForm1::ClientSocket11Disconnect()
{
    m_form.peerClosed();
}

void TForm1::ClientSocket11Error(int)
{
    m_form.socketError();
}

void TForm1::ExchangeTimerTimer()
{
    m_form.deadlinePassed();
}

brontavi::FieldTexts TForm1::fieldTexts() const
{
    brontavi::FieldTexts fields;
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        fields.octets[i] = utf8(windowText(control(design::octetFields[i])));
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        fields.macBytes[i] = utf8(windowText(control(design::macFields[i])));
    return fields;
}

void TForm1::setFieldTexts(const brontavi::FieldTexts &fields)
{
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        SetWindowTextW(control(design::octetFields[i]), wide(fields.octets[i]).c_str());
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        SetWindowTextW(control(design::macFields[i]), wide(fields.macBytes[i]).c_str());
}

// A plain notice shows only its text, titled with the program file's name;
// an information notice is titled "提示" and carries the information icon.
void TForm1::showNotice(const brontavi::Notice &notice)
{
    const bool plain = notice.kind == brontavi::Notice::Kind::Plain;
    MessageBoxW(m_window, wide(notice.text).c_str(),
        plain ? applicationTitle().c_str() : wide(brontavi::texts::noticeTitle).c_str(),
        plain ? MB_OK : MB_OK | MB_ICONINFORMATION);
}

void TForm1::setSetButtonEnabled(bool enabled)
{
    EnableWindow(Button1, enabled);
}

// Posted, so that no handler still on the stack outlives its window.
void TForm1::closeForm()
{
    PostMessageW(m_window, WM_CLOSE, 0, 0);
}

bool TForm1::openConnection(std::string_view host, std::uint16_t port)
{
    ClientSocket11->setHost(std::string(host));
    ClientSocket11->setPort(port);
    try {
        ClientSocket11->open();
    } catch (const std::runtime_error &) {
        return false;
    }
    return true;
}

void TForm1::closeConnection()
{
    ClientSocket11->close();
}

void TForm1::send(std::string_view bytes)
{
    ClientSocket11->sendBuf(std::string(bytes));
}

void TForm1::startDeadline(std::chrono::milliseconds after)
{
    SetTimer(m_window, exchangeTimer, static_cast<UINT>(after.count()), nullptr);
}

void TForm1::stopDeadline()
{
    KillTimer(m_window, exchangeTimer);
}

void TForm1::reportError(HWND owner, const char *message)
{
    MessageBoxW(owner, wide(message).c_str(), applicationTitle().c_str(), MB_OK | MB_ICONSTOP);
}
