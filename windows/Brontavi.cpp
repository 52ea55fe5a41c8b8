#include "Brontavi.h"

#include <commctrl.h>
#include <imm.h>

#include <exception>
#include <stdexcept>

#include "NoticeBox.h"
#include "WideText.h"
#include "brontavi/MacSuggestion.h"
#include "brontavi/Texts.h"

namespace {

namespace design = brontavi::design;

constexpr wchar_t formClass[] = L"TForm1";
constexpr UINT socketMessage = WM_APP + 1;
constexpr UINT_PTR exchangeTimer = 1;

// The title of the plain notices: the program file's name.
std::wstring applicationTitle()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name = path;
    name = name.substr(name.find_last_of(L"\\/") + 1);
    return name.substr(0, name.find_last_of(L'.'));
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
    const WNDCLASSEXW windowClass =
        formlook::FormLook::windowClass(instance, windowProc, formClass);
    RegisterClassExW(&windowClass);

    // The design gives the outer size, which is what CreateWindow takes.
    // The window binds itself to this object at WM_NCCREATE and makes its
    // controls at WM_CREATE.
    const design::Box outer = m_look.outerOnScreen();
    // A window whose WM_CREATE failed was bound and destroyed again: only
    // the handle returned tells.
    if (!CreateWindowExW(WS_EX_CONTROLPARENT, formClass, wide(design::window.caption).c_str(),
            WS_OVERLAPPEDWINDOW, outer.left, outer.top, outer.width, outer.height, nullptr, nullptr,
            instance, this) ||
        !m_window)
        throw std::runtime_error("the window could not be created");
    FormCreate();
    // Wired once the suggestion is in: under Wine every message to a
    // subclassed control costs lookups in Wine's server, and the window
    // is shown the sooner for not paying them on the fields' first texts.
    wireEvents();
}

TForm1::~TForm1()
{
    ClientSocket11.reset();
    if (IsWindow(m_window))
        DestroyWindow(m_window);
}

void TForm1::createControls()
{
    m_controls = m_look.createControls(m_window, m_instance);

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
    for (const auto &[field, handler] : m_keyPressHandlers) {
        SetWindowSubclass(field, fieldProc, 0, reinterpret_cast<DWORD_PTR>(this));
        // No input method in a field: every key types what it types with
        // the input method off (a to f included), and the filter decides.
        ImmAssociateContextEx(field, nullptr, 0);
    }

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
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NCCREATE passes CREATESTRUCTW in lParam
        const auto *creation = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        auto *created = static_cast<TForm1 *>(creation->lpCreateParams);
        created->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window keeps its object as a LONG_PTR
    auto *form = reinterpret_cast<TForm1 *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return form->handleMessage(message, wParam, lParam);
    } catch (const std::exception &error) {
        reportError(window, error.what());
    } catch (...) {
        // Nothing may cross into the system's code that called us.
        reportError(window, brontavi::texts::unknownError);
    }
    return 0;
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        createControls();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == formlook::controlIdOf(ControlId::Button1) &&
            HIWORD(wParam) == BN_CLICKED) {
            Button1Click();
            return 0;
        }
        break;
    case WM_ACTIVATE:
        activated(wParam);
        return 0;
    case WM_GETDLGCODE:
        // The window has the focus only while Set is disabled: then Tab is
        // its own, for the dialog manager would not lead it anywhere.
        return DLGC_WANTTAB;
    case WM_KEYDOWN:
        if (wParam == VK_TAB) {
            tabFromSet(GetKeyState(VK_SHIFT) < 0);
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
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_CTLCOLORSTATIC passes handles
        return m_look.controlColour(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam));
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

LRESULT CALLBACK TForm1::fieldProc(
    HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR formPointer)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the subclass keeps its object as a DWORD_PTR
    auto *form = reinterpret_cast<TForm1 *>(formPointer);
    try {
        return form->fieldMessage(field, message, wParam, lParam);
    } catch (const std::exception &error) {
        reportError(form->m_window, error.what());
    } catch (...) {
        reportError(form->m_window, brontavi::texts::unknownError);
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
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_GETDLGCODE passes the MSG in lParam
        const auto *keyMessage = reinterpret_cast<const MSG *>(lParam);
        if (keyMessage && keyMessage->message == WM_KEYDOWN &&
            (keyMessage->wParam == VK_RETURN || keyMessage->wParam == VK_ESCAPE))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_KEYDOWN:
        // Ctrl+A is a refused key like every control character (its WM_CHAR
        // brings the notice): the edit control must not select all on it
        // first, as some do on the key itself.
        if (wParam == 'A' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0)
            return 0;
        break;
    case WM_CHAR:
    case WM_IME_CHAR: {
        // What an input method commits all the same comes as WM_IME_CHAR:
        // filtered as a typed character, and typed as one.
        wchar_t key = static_cast<wchar_t>(wParam);
        (this->*m_keyPressHandlers.at(field))(key);
        if (key == 0 || !IsWindow(field))
            return 0;
        return DefSubclassProc(field, WM_CHAR, key, lParam);
    }
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
        // Never the edit control's own: it would write the composition and
        // its result into itself. The system's handling turns a result into
        // WM_IME_CHAR, one a character, and shows no composition here.
        return DefWindowProcW(field, message, wParam, lParam);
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

// Only the fields whose text changes: an edit control lays its text out
// anew on every WM_SETTEXT, and a field left as it is keeps its caret.
void TForm1::setFieldTexts(const brontavi::FieldTexts &fields)
{
    const auto setText = [](HWND field, const std::string &text) {
        const std::wstring shown = wide(text);
        if (windowText(field) != shown)
            SetWindowTextW(field, shown.c_str());
    };
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        setText(control(design::octetFields[i]), fields.octets[i]);
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        setText(control(design::macFields[i]), fields.macBytes[i]);
}

// The title and icon as the core gives them; the program's name is its file's.
void TForm1::showNotice(const brontavi::Notice &notice)
{
    NoticeBox::show(m_window, wide(notice.text),
        notice.title == brontavi::NoticeTitle::ProgramName ? applicationTitle()
                                                           : wide(brontavi::texts::noticeTitle),
        notice.icon == brontavi::NoticeIcon::Information ? MB_OK | MB_ICONINFORMATION : MB_OK);
}

// Tab and Shift+Tab from the window itself go where they would from Set,
// which had the focus: to the first field, or the last, its text selected
// as the dialog manager selects it.
void TForm1::tabFromSet(bool backwards)
{
    HWND next = GetNextDlgTabItem(m_window, Button1, backwards);
    if (!next)
        return;
    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(next, EM_SETSEL, 0, -1);
    SetFocus(next);
}

// As in the Qt build: while Set is disabled the keyboard focus rests on the
// window itself, not on the disabled button, whose keys the system may drop
// before the dialog manager sees them; so keys meant for the button (Return
// pressed twice) reach no field, and Tab or Shift+Tab leads into the fields
// as anywhere in a dialog. When Set comes back, so does the focus, unless
// the user has put it somewhere meanwhile.
void TForm1::setSetButtonEnabled(bool enabled)
{
    if (!enabled) {
        m_focusBeforeExchange = GetFocus();
        SetFocus(m_window);
    }
    EnableWindow(Button1, enabled);
    if (enabled && GetFocus() == m_window && m_focusBeforeExchange &&
        IsWindow(m_focusBeforeExchange))
        SetFocus(m_focusBeforeExchange);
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

void TForm1::reportError(HWND owner, std::string_view message)
{
    MessageBoxW(owner, wide(message).c_str(), applicationTitle().c_str(), MB_OK | MB_ICONSTOP);
}
