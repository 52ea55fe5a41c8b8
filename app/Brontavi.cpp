#include "Brontavi.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "ClientSocket1.h"
#include "brontavi/ConfigurationRequest.h"
#include "brontavi/Device.h"
#include "brontavi/MacSuggestion.h"
#include "brontavi/Texts.h"

namespace {

constexpr QPoint designedPosition(216, 114);
constexpr QSize designedOuterSize(514, 205);

QString qs(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The controls' fixed-pitch font, with a Chinese fixed-pitch face behind it
// where the system has no "Fixedsys", so that no text shows as boxes.
QFont controlFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Fixedsys"), QStringLiteral("WenQuanYi Micro Hei Mono"),
        QStringLiteral("Monospace")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(11);
    return font;
}

QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Sans Serif")});
    font.setPixelSize(11);
    return font;
}

void setColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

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

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    createControls();
    wireEvents();
    FormCreate();
}

void TForm1::setExchangeDeadline(std::chrono::milliseconds deadline)
{
    ExchangeTimer->setInterval(deadline);
}

void TForm1::createControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(qs(brontavi::texts::windowCaption));
    setFont(windowFont());
    setAutoFillBackground(true);
    setColour(this, QPalette::Window, palette().color(QPalette::Disabled, QPalette::WindowText));
    move(designedPosition);
    resize(designedOuterSize);

    const QColor activeCaption = palette().color(QPalette::Active, QPalette::Highlight);
    const auto label = [this](const char *name, QRect geometry, std::string_view text,
                           std::optional<QColor> colour = std::nullopt) {
        auto *created = new QLabel(qs(text), this);
        created->setObjectName(QLatin1String(name));
        created->setGeometry(geometry);
        created->setFont(controlFont());
        if (colour)
            setColour(created, QPalette::WindowText, *colour);
        return created;
    };
    const auto edit = [this](const char *name, QRect geometry, const char *text, int maxLength,
                          const QString &accessibleName, const QString &description) {
        auto *created = new QLineEdit(QLatin1String(text), this);
        created->setObjectName(QLatin1String(name));
        created->setGeometry(geometry);
        created->setFont(controlFont());
        created->setMaxLength(maxLength);
        created->setAccessibleName(accessibleName);
        created->setAccessibleDescription(description);
        // Input methods would bypass the keystroke filter.
        created->setAttribute(Qt::WA_InputMethodEnabled, false);
        return created;
    };
    const auto octet = [](int n) { return QStringLiteral("转换器IP第%1段").arg(n); };
    const auto macByte = [](int n) { return QStringLiteral("转换器MAC第%1字节").arg(n); };
    const QString octetHint = QStringLiteral("转换器新IP地址的一段，0到255的十进制数");
    const QString macHint = QStringLiteral("转换器MAC地址的一个字节，两位十六进制数（0-9、A-F）");

    Label13 = label("Label13", {96, 8, 320, 16}, brontavi::texts::welcome, QColor(Qt::blue));
    Label14 = label("Label14", {168, 24, 136, 16}, brontavi::texts::makerWebAddress, activeCaption);
    QFont underlined = Label14->font();
    underlined.setUnderline(true);
    Label14->setFont(underlined);
    Label14->setTextFormat(Qt::PlainText); // shown as an address, never a link

    Label1 = label("Label1", {8, 52, 152, 16}, brontavi::texts::ipLabel);
    edit1 = edit("edit1", {176, 48, 49, 24}, "192", 3, octet(1), octetHint);
    Edit2 = edit("Edit2", {224, 48, 49, 24}, "168", 3, octet(2), octetHint);
    Edit3 = edit("Edit3", {272, 48, 49, 24}, "001", 3, octet(3), octetHint);
    Edit4 = edit("Edit4", {320, 48, 49, 24}, "010", 3, octet(4), octetHint);
    Label7 = label("Label7", {384, 51, 64, 16}, brontavi::texts::octetRange, activeCaption);

    Label2 = label("Label2", {8, 85, 152, 16}, brontavi::texts::macLabel);
    Edit5 = edit("Edit5", {176, 80, 33, 24}, "00", 2, macByte(0),
        QStringLiteral("转换器MAC地址的第0字节，固定为00，不能修改"));
    Edit5->setReadOnly(true);
    setColour(Edit5, QPalette::Base, palette().color(QPalette::Button));
    Edit6 = edit("Edit6", {208, 80, 33, 24}, "69", 2, macByte(1), macHint);
    Edit7 = edit("Edit7", {240, 80, 33, 24}, "D8", 2, macByte(2), macHint);
    Edit8 = edit("Edit8", {272, 80, 33, 24}, "9E", 2, macByte(3), macHint);
    Edit9 = edit("Edit9", {304, 80, 33, 24}, "FD", 2, macByte(4), macHint);
    Edit10 = edit("Edit10", {336, 80, 33, 24}, "A2", 2, macByte(5), macHint);
    Label8 = label("Label8", {384, 84, 112, 16}, brontavi::texts::macHint, activeCaption);
    // Each label names the field a screen reader is on as it starts or ends a row.
    Label1->setBuddy(edit1);
    Label7->setBuddy(Edit4);
    Label2->setBuddy(Edit5);
    Label8->setBuddy(Edit10);

    Button1 = new QPushButton(qs(brontavi::texts::setButton), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(136, 128, 289, 25);
    Button1->setFont(controlFont());
    Button1->setAccessibleDescription(
        QStringLiteral("检查参数并写入转换器；结果会以提示告知，然后程序退出"));

    QWidget *previous = edit1;
    for (QWidget *next : {static_cast<QWidget *>(Edit2), static_cast<QWidget *>(Edit3),
             static_cast<QWidget *>(Edit4), static_cast<QWidget *>(Edit5),
             static_cast<QWidget *>(Edit6), static_cast<QWidget *>(Edit7),
             static_cast<QWidget *>(Edit8), static_cast<QWidget *>(Edit9),
             static_cast<QWidget *>(Edit10), static_cast<QWidget *>(Button1)}) {
        setTabOrder(previous, next);
        previous = next;
    }

    ClientSocket11 = new TClientSocket1(this);
    ClientSocket11->setObjectName(QStringLiteral("ClientSocket11"));
    ClientSocket11->setPort(brontavi::devicePort);

    ExchangeTimer = new QTimer(this);
    ExchangeTimer->setObjectName(QStringLiteral("ExchangeTimer"));
    ExchangeTimer->setSingleShot(true);
    ExchangeTimer->setInterval(brontavi::exchangeDeadline);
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
    const auto suggested = brontavi::suggestMacBytes();
    const auto fields = macEdits();
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i]->setText(qs(suggested[i]));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const auto handler = m_keyPressHandlers.constFind(watched);
    if (event->type() != QEvent::KeyPress || handler == m_keyPressHandlers.cend())
        return QWidget::eventFilter(watched, event);

    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    const std::optional<char32_t> typed = typedCharacter(*keyEvent);
    if (!typed)
        return false;
    char32_t key = *typed;
    (this->*handler.value())(key);
    if (key == 0)
        return true;
    if (key != *typed) {
        QKeyEvent replaced(QEvent::KeyPress, keyEvent->key(), keyEvent->modifiers(),
            QString::fromUcs4(&key, 1), keyEvent->isAutoRepeat());
        QCoreApplication::sendEvent(watched, &replaced);
        return true;
    }
    return false;
}

void TForm1::edit1KeyPress(char32_t &key)
{
    decimalKeyPress(key);
}
void TForm1::Edit2KeyPress(char32_t &key)
{
    decimalKeyPress(key);
}
void TForm1::Edit3KeyPress(char32_t &key)
{
    decimalKeyPress(key);
}
void TForm1::Edit4KeyPress(char32_t &key)
{
    decimalKeyPress(key);
}
void TForm1::Edit5KeyPress(char32_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit6KeyPress(char32_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit7KeyPress(char32_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit8KeyPress(char32_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit9KeyPress(char32_t &key)
{
    hexKeyPress(key);
}
void TForm1::Edit10KeyPress(char32_t &key)
{
    hexKeyPress(key);
}

void TForm1::decimalKeyPress(char32_t &key)
{
    applyKeyPress(brontavi::filterDecimalKey(key), key);
}

void TForm1::hexKeyPress(char32_t &key)
{
    applyKeyPress(brontavi::filterHexKey(key), key);
}

// A refused key brings its notice first; the field then gets nothing.
void TForm1::applyKeyPress(const brontavi::KeyPress &press, char32_t &key)
{
    if (press.notice)
        showNotice(*press.notice);
    key = press.character;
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
    Button1->setEnabled(false);
    m_reply = {};
    ClientSocket11->setHost(qs(brontavi::deviceAddress));
    ExchangeTimer->start();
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
    ClientSocket11->sendBuf(
        QByteArray::fromStdString(brontavi::configurationRequest(checked.fields)));
}

void TForm1::ClientSocket11Read()
{
    const QByteArray bytes = ClientSocket11->receiveBuf();
    const auto verdict = m_reply.feed(std::string_view(bytes.constData(), bytes.size()));
    if (verdict != brontavi::DeviceReply::Verdict::Undecided)
        finishExchange(verdict == brontavi::DeviceReply::Verdict::Success);
}

void TForm1::ClientSocket11Disconnect()
{
    finishExchange(m_reply.finish() == brontavi::DeviceReply::Verdict::Success);
}

void TForm1::ClientSocket11Error(QAbstractSocket::SocketError)
{
    finishExchange(false);
}

void TForm1::ExchangeTimerTimer()
{
    finishExchange(false);
}

void TForm1::abandonExchange(const brontavi::Notice &refusal)
{
    ExchangeTimer->stop();
    ClientSocket11->close();
    showNotice(refusal);
    Button1->setEnabled(true);
}

// One outcome per run: tell the user, then close the window, which ends the program.
void TForm1::finishExchange(bool succeeded)
{
    ExchangeTimer->stop();
    ClientSocket11->close();
    showInformationNotice(
        qs(succeeded ? brontavi::texts::setSucceeded : brontavi::texts::setFailed));
    Button1->setEnabled(true);
    close();
}

std::array<QLineEdit *, brontavi::octetCount> TForm1::octetEdits() const
{
    return {edit1, Edit2, Edit3, Edit4};
}

std::array<QLineEdit *, brontavi::macByteCount> TForm1::macEdits() const
{
    return {Edit6, Edit7, Edit8, Edit9, Edit10};
}

brontavi::FieldTexts TForm1::fieldTexts() const
{
    brontavi::FieldTexts fields;
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        fields.octets[i] = utf8(octetEdits()[i]->text());
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        fields.macBytes[i] = utf8(macEdits()[i]->text());
    return fields;
}

void TForm1::setFieldTexts(const brontavi::FieldTexts &fields)
{
    for (std::size_t i = 0; i < brontavi::octetCount; ++i)
        octetEdits()[i]->setText(qs(fields.octets[i]));
    for (std::size_t i = 0; i < brontavi::macByteCount; ++i)
        macEdits()[i]->setText(qs(fields.macBytes[i]));
}

void TForm1::showNotice(const brontavi::Notice &notice)
{
    if (notice.kind == brontavi::Notice::Kind::Plain)
        showPlainNotice(qs(notice.text));
    else
        showInformationNotice(qs(notice.text));
}

// Text only, no icon, titled with the application's name.
void TForm1::showPlainNotice(const QString &text)
{
    QMessageBox notice(
        QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, this);
    notice.exec();
}

void TForm1::showInformationNotice(const QString &text)
{
    QMessageBox::information(this, qs(brontavi::texts::noticeTitle), text);
}

// The design gives the outer size; the frame's own size is known only once
// the window is shown, so the inside is fitted to it then.
void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_frameFitted)
        return;
    m_frameFitted = true;
    QTimer::singleShot(0, this, [this] {
        const QSize frame = frameGeometry().size() - geometry().size();
        if (!frame.isNull())
            resize(designedOuterSize - frame);
    });
}
