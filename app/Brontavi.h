#pragma once

#include <QAbstractSocket>
#include <QHash>
#include <QWidget>
#include <array>
#include <chrono>

#include "brontavi/DeviceReply.h"
#include "brontavi/FieldRules.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TClientSocket1;

// The one window: the new IPv4 address and MAC address of the converter,
// and the button that writes them into it. Every field filters what is
// typed into it; the button checks the fields, then sends them to the
// device in one request and ends the program with the outcome.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    // How long an exchange may go without an outcome before it counts as failed.
    void setExchangeDeadline(std::chrono::milliseconds deadline);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void Button1Click();
    void ClientSocket11Connect();
    void ClientSocket11Read();
    void ClientSocket11Disconnect();
    void ClientSocket11Error(QAbstractSocket::SocketError error);
    void ExchangeTimerTimer();

private:
    // A keystroke handler sees the typed character first; it may replace it,
    // or set it to 0 so that the field ignores the keystroke.
    using KeyPressHandler = void (TForm1::*)(char32_t &key);

    void createControls();
    void wireEvents();
    void FormCreate();

    void edit1KeyPress(char32_t &key);
    void Edit2KeyPress(char32_t &key);
    void Edit3KeyPress(char32_t &key);
    void Edit4KeyPress(char32_t &key);
    void Edit5KeyPress(char32_t &key);
    void Edit6KeyPress(char32_t &key);
    void Edit7KeyPress(char32_t &key);
    void Edit8KeyPress(char32_t &key);
    void Edit9KeyPress(char32_t &key);
    void Edit10KeyPress(char32_t &key);
    void decimalKeyPress(char32_t &key);
    void hexKeyPress(char32_t &key);
    void applyKeyPress(const brontavi::KeyPress &press, char32_t &key);

    std::array<QLineEdit *, brontavi::octetCount> octetEdits() const;
    std::array<QLineEdit *, brontavi::macByteCount> macEdits() const;
    brontavi::FieldTexts fieldTexts() const;
    void setFieldTexts(const brontavi::FieldTexts &fields);

    void startExchange();
    void abandonExchange(const brontavi::Notice &refusal);
    void finishExchange(bool succeeded);

    void showNotice(const brontavi::Notice &notice);
    void showPlainNotice(const QString &text);
    void showInformationNotice(const QString &text);

    QLineEdit *edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QLineEdit *Edit5 = nullptr;
    QLineEdit *Edit6 = nullptr;
    QLineEdit *Edit7 = nullptr;
    QLineEdit *Edit8 = nullptr;
    QLineEdit *Edit9 = nullptr;
    QLineEdit *Edit10 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    TClientSocket1 *ClientSocket11 = nullptr;
    QLabel *Label13 = nullptr;
    QLabel *Label14 = nullptr;
    QPushButton *Button1 = nullptr;
    QTimer *ExchangeTimer = nullptr;

    QHash<QObject *, KeyPressHandler> m_keyPressHandlers;
    brontavi::DeviceReply m_reply;
    bool m_frameFitted = false;
};
