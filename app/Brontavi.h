#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <array>
#include <chrono>

#include "ClientSocket1.h"
#include "brontavi/FormDesign.h"
#include "brontavi/ParameterForm.h"

class QLabel;
class QContextMenuEvent;
class QInputMethodEvent;
class QInputMethodQueryEvent;
class QLineEdit;
class QPushButton;
class QTimer;

// The one window: the new IPv4 address and MAC address of the converter,
// and the button that writes them into it. It shows the design and
// forwards every event to the parameter form, which decides what happens.
class TForm1 : public QWidget, private brontavi::FormView, private brontavi::DeviceLink {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    // How long an exchange may go without an outcome before it counts as failed.
    void setExchangeDeadline(std::chrono::milliseconds deadline);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private slots:
    void Button1Click();
    void ClientSocket11Connect();
    void ClientSocket11Read();
    void ClientSocket11Disconnect();
    void ClientSocket11Error(TClientSocket::SocketError error);
    void ExchangeTimerTimer();

private:
    // A keystroke handler sees the typed character first; it may replace it,
    // or set it to 0 so that the field ignores the keystroke.
    using KeyPressHandler = void (TForm1::*)(char32_t &key);
    using ControlId = brontavi::design::ControlId;

    void createControls();
    void wireEvents();
    void FormCreate();
    void fitFrame();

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
    void keyPress(ControlId field, char32_t &key);
    bool fieldKeyPress(QObject *field, KeyPressHandler handler, const QKeyEvent &event);
    static void answerInputMethodQuery(QObject *field, QInputMethodQueryEvent &query);
    static void typeCommittedText(QObject *field, const QInputMethodEvent &event);
    static void showFieldMenu(QObject *field, const QContextMenuEvent &event);

    QLineEdit *edit(ControlId id) const;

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

    std::array<QWidget *, brontavi::design::controls.size()> m_controls {};
    QHash<QObject *, KeyPressHandler> m_keyPressHandlers;
    brontavi::ParameterForm m_form;
    QPointer<QWidget> m_focusBeforeExchange;
    bool m_frameFitted = false;
};
