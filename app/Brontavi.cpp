#include "Brontavi.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "FormLook.h"
#include "NoticeBox.h"
#include "brontavi/MacSuggestion.h"

namespace {

namespace design = brontavi::design;
using formlook::qs;

// The character a key types, as a field would receive it, or nothing for
// keys that only move or edit: those are never filtered.
std::optional<char32_t> typedCharacter(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
        return std::nullopt;
    case Qt::Key_Backspace:
        return brontavi::backspace;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return U'\r';
    case Qt::Key_Escape:
        return U'\x1b';
    default:
        break;
    }
    // Ctrl with a letter types a control character (Ctrl+C is 3), whatever
    // text the platform attaches to the event.
    if (event.modifiers().testFlag(Qt::ControlModifier) && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z)
        return static_cast<char32_t>(event.key() - Qt::Key_A + 1);
    const QList<uint> text = event.text().toUcs4();
    if (text.isEmpty())
        return std::nullopt;
    return static_cast<char32_t>(text.first());
}

bool isReturn(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent), m_form(*this, *this)
{
    createControls();
    wireEvents();
    FormCreate();
}

void TForm1::setExchangeDeadline(std::chrono::milliseconds deadline)
{
    m_form.setDeadline(deadline);
}

void TForm1::createControls()
{
    m_controls = formlook::buildDesignedWindow(*this);

    const auto label = [this](ControlId id) {
        return qobject_cast<QLabel *>(m_controls[static_cast<std::size_t>(id)]);
    };
    edit1 = edit(ControlId::edit1);
    Edit2 = edit(ControlId::Edit2);
    Edit3 = edit(ControlId::Edit3);
    Edit4 = edit(ControlId::Edit4);
    Edit5 = edit(ControlId::Edit5);
    Edit6 = edit(ControlId::Edit6);
    Edit7 = edit(ControlId::Edit7);
    Edit8 = edit(ControlId::Edit8);
    Edit9 = edit(ControlId::Edit9);
    Edit10 = edit(ControlId::Edit10);
    Label1 = label(ControlId::Label1);
    Label2 = label(ControlId::Label2);
    Label7 = label(ControlId::Label7);
    Label8 = label(ControlId::Label8);
    Label13 = label(ControlId::Label13);
    Label14 = label(ControlId::Label14);
    Button1 = qobject_cast<QPushButton *>(m_controls[static_cast<std::size_t>(ControlId::Button1)]);

    ClientSocket11 = new TClientSocket1(this);
    ClientSocket11->setObjectName(QStringLiteral("ClientSocket11"));

    ExchangeTimer = new QTimer(this);
    ExchangeTimer->setObjectName(QStringLiteral("ExchangeTimer"));
    ExchangeTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    ExchangeTimer->setTimerType(Qt::PreciseTimer);
}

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
    for (QObject *field : m_keyPressHandlers.keys())
        field->installEventFilter(this);
    Button1->installEventFilter(this);

    // The read-only field keeps its text even against a screen reader's or
    // an automation tool's set-text, which bypasses the read-only state.
    const QString fixedMacByte = Edit5->text();
    connect(Edit5, &QLineEdit::textChanged, this, [this, fixedMacByte](const QString &text) {
        if (text != fixedMacByte)
            Edit5->setText(fixedMacByte);
    });

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ClientSocket11, &TClientSocket::connected, this, &TForm1::ClientSocket11Connect);
    connect(ClientSocket11, &TClientSocket::dataArrived, this, &TForm1::ClientSocket11Read);
    connect(ClientSocket11, &TClientSocket::disconnected, this, &TForm1::ClientSocket11Disconnect);
    connect(ClientSocket11, &TClientSocket::errorOccurred, this, &TForm1::ClientSocket11Error);
    connect(ExchangeTimer, &QTimer::timeout, this, &TForm1::ExchangeTimerTimer);
}

// Every run proposes fresh MAC bytes 1 to 5 before the window is first shown.
void TForm1::FormCreate()
{
    m_form.created(brontavi::suggestMacBytes());
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (m_keyPressHandlers.contains(watched)) {
        if (event->type() == QEvent::InputMethodQuery) {
            answerInputMethodQuery(watched, *static_cast<QInputMethodQueryEvent *>(event));
            return true;
        }
        if (event->type() == QEvent::InputMethod) {
            typeCommittedText(watched, *static_cast<const QInputMethodEvent *>(event));
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            showFieldMenu(watched, *static_cast<const QContextMenuEvent *>(event));
            return true;
        }
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    // Return presses the focused button, as Space does.
    if (watched == Button1 && isReturn(*keyEvent)) {
        if (!keyEvent->isAutoRepeat())
            Button1->click();
        return true;
    }
    const auto handler = m_keyPressHandlers.constFind(watched);
    if (handler == m_keyPressHandlers.cend())
        return QWidget::eventFilter(watched, event);
    return fieldKeyPress(watched, handler.value(), *keyEvent);
}

// Runs the field's keystroke handler, then lets the field have the key as
// it is, as the handler changed it, or not at all.
bool TForm1::fieldKeyPress(QObject *field, KeyPressHandler handler, const QKeyEvent &event)
{
    const std::optional<char32_t> typed = typedCharacter(event);
    if (!typed)
        return false;
    char32_t key = *typed;
    (this->*handler)(key);
    if (key == 0)
        return true;
    if (key != *typed) {
        QKeyEvent replaced(QEvent::KeyPress, event.key(), event.modifiers(),
            QString::fromUcs4(&key, 1), event.isAutoRepeat());
        QCoreApplication::sendEvent(field, &replaced);
        return true;
    }
    return false;
}

// A field takes no input method, so that every key types what it types with
// the input method off, and the keystroke filter decides. The field answers
// the input method's other questions as it would.
void TForm1::answerInputMethodQuery(QObject *field, QInputMethodQueryEvent &query)
{
    const auto *widget = static_cast<const QWidget *>(field);
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        const auto asked = static_cast<Qt::InputMethodQuery>(bit);
        if (query.queries().testFlag(asked))
            query.setValue(
                asked, asked == Qt::ImEnabled ? QVariant(false) : widget->inputMethodQuery(asked));
    }
    query.accept();
}

// The field's own menu, without the keys it would name beside its entries:
// in a field Ctrl+Z, Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+A are refused keys.
void TForm1::showFieldMenu(QObject *field, const QContextMenuEvent &event)
{
    std::unique_ptr<QMenu> menu(static_cast<QLineEdit *>(field)->createStandardContextMenu());
    for (QAction *action : menu->actions())
        action->setText(action->text().section(QLatin1Char('\t'), 0, 0));
    menu->exec(event.globalPos());
}

// Whatever an input method commits all the same is typed character by
// character, each through the keystroke filter with its notice, as keys
// would be; what it is still composing never reaches the field.
void TForm1::typeCommittedText(QObject *field, const QInputMethodEvent &event)
{
    for (const char32_t character : event.commitString().toUcs4()) {
        const QString text = QString::fromUcs4(&character, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QCoreApplication::sendEvent(field, &release);
    }
}

void TForm1::edit1KeyPress(char32_t &key)
{
    keyPress(ControlId::edit1, key);
}
void TForm1::Edit2KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit2, key);
}
void TForm1::Edit3KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit3, key);
}
void TForm1::Edit4KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit4, key);
}
void TForm1::Edit5KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit5, key);
}
void TForm1::Edit6KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit6, key);
}
void TForm1::Edit7KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit7, key);
}
void TForm1::Edit8KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit8, key);
}
void TForm1::Edit9KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit9, key);
}
void TForm1::Edit10KeyPress(char32_t &key)
{
    keyPress(ControlId::Edit10, key);
}

void TForm1::keyPress(ControlId field, char32_t &key)
{
    key = m_form.keyTyped(design::control(field).filter, key);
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
    const QByteArray bytes = ClientSocket11->receiveBuf();
    m_form.bytesArrived(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TForm1::ClientSocket11Disconnect()
{
    m_form.peerClosed();
}

void TForm1::ClientSocket11Error(TClientSocket::SocketError)
{
    m_form.socketError();
}

void TForm1::ExchangeTimerTimer()
{
    m_form.deadlinePassed();
}

QLineEdit *TForm1::edit(ControlId id) const
{
    return qobject_cast<QLineEdit *>(m_controls[static_cast<std::size_t>(id)]);
}

brontavi::FieldTexts TForm1::fieldTexts() const
{
    brontavi::FieldTexts fields;
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        fields.octets[i] = edit(design::octetFields[i])->text().toStdString();
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        fields.macBytes[i] = edit(design::macFields[i])->text().toStdString();
    return fields;
}

void TForm1::setFieldTexts(const brontavi::FieldTexts &fields)
{
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        edit(design::octetFields[i])->setText(qs(fields.octets[i]));
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        edit(design::macFields[i])->setText(qs(fields.macBytes[i]));
}

void TForm1::showNotice(const brontavi::Notice &notice)
{
    NoticeBox(notice, this).exec();
}

// As in a Windows dialog: while Set is disabled the keyboard focus rests on
// the window itself, not on the next field, so keys meant for the button
// (Return pressed twice) reach no field. When Set comes back, so does the
// focus, unless the user has put it somewhere meanwhile.
void TForm1::setSetButtonEnabled(bool enabled)
{
    if (!enabled) {
        m_focusBeforeExchange = focusWidget();
        setFocus(Qt::OtherFocusReason);
    }
    Button1->setEnabled(enabled);
    if (enabled && focusWidget() == this && m_focusBeforeExchange)
        m_focusBeforeExchange->setFocus(Qt::OtherFocusReason);
}

void TForm1::closeForm()
{
    close();
}

bool TForm1::openConnection(std::string_view host, std::uint16_t port)
{
    ClientSocket11->setHost(qs(host));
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
    ClientSocket11->sendBuf(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void TForm1::startDeadline(std::chrono::milliseconds after)
{
    ExchangeTimer->start(after);
}

void TForm1::stopDeadline()
{
    ExchangeTimer->stop();
}

// The design gives the outer size. The window manager's frame is known only
// once it has framed the window; the inside is fitted to it then, once, and
// the frame placed as designed, within the screen's work area.
bool TForm1::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        fitFrame();
        break;
    default:
        break;
    }
    return handled;
}

void TForm1::fitFrame()
{
    if (m_frameFitted || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isNull())
        return;
    m_frameFitted = true;
    resize(QSize(design::window.outer.width, design::window.outer.height) - frame);
    move(formlook::placeOnScreen(*this));
}
