// The window as the user meets it: its controls, the MAC suggestion, the
// keystroke filters and the checks of the Set button.

#include <QAccessible>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "Brontavi.h"
#include "DeviceImitation.h"
#include "TestSupport.h"
#include "brontavi/FormDesign.h"

namespace {

// onlyDigits is what an octet field shows for a refused key. onlyHex serves the MAC fields twice:
// for a refused key in keyFilter() and for pasted text that Set refuses in setAction(), so a
// change of wording in the form has to be followed in both tables.
const QString onlyDigits = QStringLiteral("只能输入数字");
const QString onlyHex = QStringLiteral("只能输入数字或A-F");

// The name must match the object name exactly, case included: the first octet is "edit1", the
// other fields start with a capital. The result is never null, so callers dereference it without a
// check.
template<typename T = QLineEdit>
T *control(const QWidget &form, const char *name)
{
    T *found = form.findChild<T *>(QLatin1String(name));
    // Ends the whole program rather than failing one test: QVERIFY returns without a value and so
    // cannot stand in a function that returns a pointer.
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Edit5 is in neither list, because it is read-only and fixed at 00. setAction() pairs these names
// by position with its pasted texts, octets first, so the order here is part of its table.
const char *const octetNames[] = {"edit1", "Edit2", "Edit3", "Edit4"};
const char *const macNames[] = {"Edit6", "Edit7", "Edit8", "Edit9", "Edit10"};

// The texts of all fields, Edit5 included, in the order findChildren() gives. That order stays the
// same as long as the form gains or loses no field, which is enough for comparing a snapshot from
// before an action with one from after it.
QStringList fieldTexts(const QWidget &form)
{
    QStringList texts;
    for (const QLineEdit *field : form.findChildren<QLineEdit *>())
        texts << field->text();
    return texts;
}

} // namespace

class FormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void window();
    void labelsNameTheirFields_data();
    void labelsNameTheirFields();
    void tabOrder();
    void macSuggestion();
    void macSuggestionDiffersBetweenWindows();

    void keyFilter_data();
    void keyFilter();
    void fieldMenuNamesNoRefusedKey();
    void inputMethodIsOffInEveryField();
    void inputMethodTextIsTypedThroughTheFilter_data();
    void inputMethodTextIsTypedThroughTheFilter();

    void setAction_data();
    void setAction();

    void defaultErrorReport();

    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void fixedMacByteRefusesAccessibleEditing_data();
    void fixedMacByteRefusesAccessibleEditing();
    void keysReachNoFieldWhileSetIsDisabled_data();
    void keysReachNoFieldWhileSetIsDisabled();
    void focusComesBackWithSetAfterARefusal();

private:
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<NoticeWatcher> m_notices;
    // Listens where the device would, to catch anything sent that must not be.
    std::unique_ptr<DeviceImitation> m_device;
    // Counts connections, not requests, so that one opened and closed again without a byte sent is
    // caught as well.
    int m_connections = 0;
};

void FormTest::init()
{
    m_device = std::make_unique<DeviceImitation>(DeviceImitation::modeNamed("ok").value());
    QVERIFY(m_device->listen(QHostAddress(QStringLiteral("192.168.1.222")), 80));
    m_connections = 0;
    connect(
        m_device.get(), &DeviceImitation::connectionAccepted, this, [this] { ++m_connections; });
    m_notices = std::make_unique<NoticeWatcher>();
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

// The form goes first, while the watcher and the device are still there: a test may end with an
// exchange open, as keysReachNoFieldWhileSetIsDisabled() does.
void FormTest::cleanup()
{
    m_form.reset();
    m_notices.reset();
    m_device.reset();
}

void FormTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength"); // 0 for controls that are not fields

    // The design table, row by row: the window must be built as it says.
    for (const brontavi::design::Control &designed : brontavi::design::controls) {
        const QString name =
            QString::fromUtf8(designed.name.data(), qsizetype(designed.name.size()));
        // The proposed MAC bytes replace the design's sample before the
        // window shows: their texts are the MAC suggestion's tests' part.
        const bool proposed = designed.kind == brontavi::design::Kind::Edit && !designed.readOnly &&
            designed.maxLength == 2;
        QTest::newRow(qPrintable(name))
            << name
            << QRect(designed.box.left, designed.box.top, designed.box.width, designed.box.height)
            << (proposed ? QString()
                         : QString::fromUtf8(designed.text.data(), qsizetype(designed.text.size())))
            << int(designed.maxLength);
    }
}

void FormTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, maxLength);

    auto *widget = control<QWidget>(*m_form, name.toLatin1().constData());
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->font().fixedPitch() || widget->font().styleHint() == QFont::TypeWriter);
    QCOMPARE(widget->font().pixelSize(), 11);
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *button = qobject_cast<QPushButton *>(widget))
        shown = button->text();
    // Fields and other controls are measured differently: a field must hold its maximum length
    // whatever it shows now, a label or button just the text it has.
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        shown = edit->text();
        QCOMPARE(edit->maxLength(), maxLength);
        QCOMPARE(edit->isReadOnly(), name == QLatin1String("Edit5"));
        QVERIFY(!edit->accessibleName().isEmpty());
        QVERIFY(!edit->accessibleDescription().isEmpty());
        // Room for a full field's digits inside the frame.
        const int digits = edit->fontMetrics().horizontalAdvance(QString(maxLength, u'D'));
        // Six pixels are kept for the frame and margins: three characters may take 43 of an
        // octet's 49 pixels, two may take 27 of a MAC byte's 33. The font is asked for as fixed
        // pitch, so one letter can stand for all.
        QVERIFY2(digits + 6 <= edit->width(), qPrintable(QString::number(digits)));
    } else {
        // Nothing clipped: the whole text fits the control's width.
        const int textWidth = widget->fontMetrics().horizontalAdvance(shown);
        // A button gives up 8 pixels to its border, so the text of Button1 has 281 of its 289
        // pixels; a label may use its full width.
        const int room =
            qobject_cast<QPushButton *>(widget) ? widget->width() - 8 : widget->width();
        QVERIFY2(textWidth <= room, qPrintable(QStringLiteral("%1 > %2").arg(textWidth).arg(room)));
    }
    if (auto *button = qobject_cast<QPushButton *>(widget))
        QVERIFY(!button->accessibleDescription().isEmpty());
    if (!text.isNull())
        QCOMPARE(shown, text);
}

void FormTest::window()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Brontavi 参数设置"));
    QCOMPARE(m_form->frameGeometry().size(), QSize(514, 205));
    // At its designed place where the screen has room for it (800 x 600 at
    // scale 1), else within the screen: at scale 2 it is 400 x 300 pixels.
    const QRect area = m_form->screen()->availableGeometry();
    // The designed frame ends at 730 across and 319 down, so it fits 800 x 600 but not 400 x 300.
    const bool fits = area.contains(QRect(216, 114, 514, 205));
    const QRect frame = m_form->frameGeometry();
    if (fits) {
        QCOMPARE(frame.topLeft(), QPoint(216, 114));
    } else {
        QVERIFY(frame.left() >= area.left() && frame.top() >= area.top());
        // A frame larger than the screen cannot end inside it, so that direction is excused. With
        // 400 x 300 available from the origin, the width is (514 > 400), but the height is not:
        // 205 must end within 300, which puts the top at 95 or less.
        QVERIFY(frame.width() > area.width() || frame.right() <= area.right());
        QVERIFY(frame.height() > area.height() || frame.bottom() <= area.bottom());
        QVERIFY(frame.left() < 216 || frame.top() < 114); // moved, but no further than needed
    }
    QCOMPARE(control<QLabel>(*m_form, "Label13")->palette().color(QPalette::WindowText),
        QColor(Qt::blue));
    QVERIFY(control<QLabel>(*m_form, "Label14")->font().underline());
    // The address is shown, not offered as a link.
    QCOMPARE(control<QLabel>(*m_form, "Label14")->textFormat(), Qt::PlainText);
    QVERIFY(!control<QLabel>(*m_form, "Label14")->openExternalLinks());
}

// A label can have one buddy, so each row of fields is tied to its labels at both ends: the label
// before it to the first field, the one after it to the last.
void FormTest::labelsNameTheirFields_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");

    QTest::newRow("IP row start") << "Label1"
                                  << "edit1";
    QTest::newRow("IP row end") << "Label7"
                                << "Edit4";
    QTest::newRow("MAC row start") << "Label2"
                                   << "Edit5";
    QTest::newRow("MAC row end") << "Label8"
                                 << "Edit10";
}

void FormTest::labelsNameTheirFields()
{
    QFETCH(QString, label);
    QFETCH(QString, field);
    QCOMPARE(control<QLabel>(*m_form, label.toLatin1().constData())->buddy(),
        control(*m_form, field.toLatin1().constData()));
}

void FormTest::tabOrder()
{
    // Edit5 is in the chain although it is read-only: it can still be focused and read. The second
    // edit1 shows that Tab on the button wraps round to the start.
    const QStringList expected = {"edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7",
        "Edit8", "Edit9", "Edit10", "Button1", "edit1"};
    m_form->activateWindow();
    // While no window of the program is active, QApplication::focusWidget() is null, and the loop
    // below dereferences it.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    control(*m_form, "edit1")->setFocus();
    for (const QString &name : expected) {
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Tab passes through the same fields whose filters refuse other keys, and must not be refused
    // itself.
    QVERIFY(m_notices->seen.isEmpty());
}

void FormTest::macSuggestion()
{
    const QStringList designTexts = {"69", "D8", "9E", "FD", "A2"};
    // No F in either digit, although the fields accept one when typed.
    const QRegularExpression suggested(QStringLiteral("^[0-9A-E]{2}$"));
    QStringList shown;
    for (const char *name : macNames) {
        const QString text = control(*m_form, name)->text();
        QVERIFY2(suggested.match(text).hasMatch(), qPrintable(text));
        shown << text;
    }
    // Comparing strings works as comparing numbers here, because both sides are two upper-case hex
    // digits and '9' sorts before 'A'. Together with the pattern this leaves the first byte 8 x 15
    // = 120 values, from 00 to 7E.
    QVERIFY(shown.first() <= QLatin1String("7E"));
    QVERIFY(shown != designTexts);
    QCOMPARE(control(*m_form, "Edit5")->text(), QStringLiteral("00"));
}

void FormTest::macSuggestionDiffersBetweenWindows()
{
    const auto macOf = [](const TForm1 &form) {
        QStringList bytes;
        for (const char *name : macNames)
            bytes << control(form, name)->text();
        return bytes;
    };
    // Built while the first window still exists and never shown: the suggestion has to be in the
    // fields once the constructor is done, and must not be one value shared by the whole process.
    const TForm1 second;
    QVERIFY(macOf(*m_form) != macOf(second));
}

void FormTest::keyFilter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("keyText"); // what the platform attaches to the key
    QTest::addColumn<QString>("notice"); // empty: none
    QTest::addColumn<QString>("after");

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    // clang-format off
    QTest::newRow("octet digit")      << "edit1" << "" << 0 << int(Qt::Key_7) << none << "7" << "" << "7";
    QTest::newRow("octet third digit") << "Edit2" << "25" << 2 << int(Qt::Key_5) << none << "5" << "" << "255";
    QTest::newRow("octet full")       << "Edit3" << "192" << 3 << int(Qt::Key_3) << none << "3" << "" << "192";
    QTest::newRow("octet letter")     << "Edit4" << "12" << 2 << int(Qt::Key_A) << none << "a" << onlyDigits << "12";
    QTest::newRow("octet hex letter") << "edit1" << "12" << 2 << int(Qt::Key_F) << shift << "F" << onlyDigits << "12";
    QTest::newRow("octet space")      << "edit1" << "12" << 2 << int(Qt::Key_Space) << none << " " << onlyDigits << "12";
    QTest::newRow("octet minus")      << "edit1" << "12" << 0 << int(Qt::Key_Minus) << none << "-" << onlyDigits << "12";
    QTest::newRow("octet backspace")  << "edit1" << "12" << 2 << int(Qt::Key_Backspace) << none << "\b" << "" << "1";
    QTest::newRow("octet delete")     << "edit1" << "12" << 0 << int(Qt::Key_Delete) << none << "\x7f" << "" << "2";
    // Ctrl+Backspace deletes the word before the caret, as in every Qt
    // field, whatever text the platform attaches to it (X11's is DEL).
    QTest::newRow("octet ctrl+backspace") << "edit1" << "192" << 3 << int(Qt::Key_Backspace) << ctrl << "\x7f" << "" << "";
    QTest::newRow("octet ctrl+backspace, text \\b") << "Edit2" << "168" << 2 << int(Qt::Key_Backspace) << ctrl << "\b" << "" << "8";
    QTest::newRow("mac ctrl+backspace") << "Edit8" << "1A" << 1 << int(Qt::Key_Backspace) << ctrl << "\x7f" << "" << "A";
    QTest::newRow("octet enter")      << "edit1" << "12" << 2 << int(Qt::Key_Return) << none << "\r" << onlyDigits << "12";
    QTest::newRow("octet escape")     << "edit1" << "12" << 2 << int(Qt::Key_Escape) << none << "\x1b" << onlyDigits << "12";
    QTest::newRow("octet ctrl+v")     << "edit1" << "12" << 2 << int(Qt::Key_V) << ctrl << "\x16" << onlyDigits << "12";
    QTest::newRow("octet ctrl+x")     << "edit1" << "12" << 2 << int(Qt::Key_X) << ctrl << "\x18" << onlyDigits << "12";
    QTest::newRow("octet ctrl+c")     << "edit1" << "12" << 2 << int(Qt::Key_C) << ctrl << "" << onlyDigits << "12";
    QTest::newRow("octet arrow")      << "edit1" << "12" << 2 << int(Qt::Key_Left) << none << "" << "" << "12";
    QTest::newRow("mac digit")        << "Edit6" << "" << 0 << int(Qt::Key_9) << none << "9" << "" << "9";
    QTest::newRow("mac lower b")      << "Edit7" << "" << 0 << int(Qt::Key_B) << none << "b" << "" << "B";
    QTest::newRow("mac lower f")      << "Edit8" << "A" << 1 << int(Qt::Key_F) << none << "f" << "" << "AF";
    QTest::newRow("mac upper E")      << "Edit9" << "" << 0 << int(Qt::Key_E) << shift << "E" << "" << "E";
    QTest::newRow("mac lower g")      << "Edit10" << "1" << 1 << int(Qt::Key_G) << none << "g" << onlyHex << "1";
    QTest::newRow("mac upper G")      << "Edit6" << "1" << 1 << int(Qt::Key_G) << shift << "G" << onlyHex << "1";
    QTest::newRow("mac ampersand")    << "Edit6" << "1" << 1 << int(Qt::Key_Ampersand) << shift << "&" << onlyHex << "1";
    QTest::newRow("mac ctrl+x")       << "Edit6" << "1A" << 2 << int(Qt::Key_X) << ctrl << "\x18" << onlyHex << "1A";
    QTest::newRow("mac ctrl+v")       << "Edit6" << "" << 0 << int(Qt::Key_V) << ctrl << "\x16" << onlyHex << "";
    QTest::newRow("mac enter")        << "Edit6" << "1A" << 2 << int(Qt::Key_Enter) << none << "\r" << onlyHex << "1A";
    QTest::newRow("mac backspace")    << "Edit6" << "1A" << 2 << int(Qt::Key_Backspace) << none << "\b" << "" << "1";
    QTest::newRow("read-only hex")    << "Edit5" << "00" << 2 << int(Qt::Key_A) << none << "a" << "" << "00";
    QTest::newRow("read-only digit")  << "Edit5" << "00" << 0 << int(Qt::Key_5) << none << "5" << "" << "00";
    QTest::newRow("read-only other")  << "Edit5" << "00" << 2 << int(Qt::Key_G) << none << "g" << onlyHex << "00";
    // clang-format on

    // Each field has a filter of its own: every one refuses what its rule
    // refuses and takes what it takes.
    for (const char *octet : octetNames) {
        QTest::addRow("%s refuses a letter", octet)
            << octet << "1" << 1 << int(Qt::Key_A) << none << "a" << onlyDigits << "1";
        QTest::addRow("%s takes a digit", octet)
            << octet << "1" << 1 << int(Qt::Key_7) << none << "7"
            << ""
            << "17";
    }
    for (const char *macByte : macNames) {
        QTest::addRow("%s refuses a letter past F", macByte)
            << macByte << "1" << 1 << int(Qt::Key_G) << none << "g" << onlyHex << "1";
        QTest::addRow("%s takes a hex digit in upper case", macByte)
            << macByte << "1" << 1 << int(Qt::Key_B) << none << "b"
            << ""
            << "1B";
    }
}

void FormTest::keyFilter()
{
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, keyText);
    QFETCH(QString, notice);
    QFETCH(QString, after);

    // Something to paste, so that a paste let through would show.
    QGuiApplication::clipboard()->setText(QStringLiteral("9"));
    auto *edit = control(*m_form, field.toLatin1().constData());
    edit->setText(before);
    // Also drops any selection, so that the key inserts at this place instead of replacing text.
    // The Delete row needs position 0, since Delete removes what follows the cursor: "12" becomes
    // "2".
    edit->setCursorPosition(cursor);
    edit->setFocus();
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // sendKeyEvent() takes the text separately, which lets a row pair Ctrl+V with "\x16" or Ctrl+C
    // with nothing. The release is sent as well, and the notice count below shows that it does not
    // bring a second refusal.
    QTest::sendKeyEvent(QTest::Press, edit, Qt::Key(key), keyText, mods);
    QTest::sendKeyEvent(QTest::Release, edit, Qt::Key(key), keyText, mods);

    QCOMPARE(edit->text(), after);
    if (notice.isEmpty()) {
        QVERIFY(m_notices->seen.isEmpty());
    } else {
        QCOMPARE(m_notices->seen.size(), 1);
        QCOMPARE(m_notices->seen.first().text, notice);
        // A refused key is titled with the application name and has no icon, unlike the outcome of
        // an exchange, which has a title of its own and the information icon.
        QCOMPARE(m_notices->seen.first().title, QApplication::applicationName());
        QCOMPARE(m_notices->seen.first().icon, QMessageBox::NoIcon);
    }
}

// The menu a right click opens on a field: its entries, and no key beside
// them (Ctrl+Z, Ctrl+C, Ctrl+V, ... are refused keys in a field).
void FormTest::fieldMenuNamesNoRefusedKey()
{
    for (const char *name : {"edit1", "Edit5", "Edit6"}) {
        auto *edit = control(*m_form, name);
        QStringList shown;
        // Read and closed from inside the menu's own loop, once it is up.
        std::function<void(int)> readMenu = [&](int triesLeft) {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (const QAction *action : menu->actions())
                    shown << action->text();
                menu->close();
            } else if (triesLeft > 0) {
                QTimer::singleShot(20, [&, triesLeft] { readMenu(triesLeft - 1); });
            }
        };
        QTimer::singleShot(0, [&] { readMenu(250); });
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(edit, &event);
        QVERIFY2(!shown.isEmpty(), name);
        for (const QString &text : shown) {
            QVERIFY2(!text.contains(QLatin1Char('\t')),
                qPrintable(QStringLiteral("%1: %2").arg(name, text)));
            QVERIFY2(!text.contains(QLatin1String("Ctrl")),
                qPrintable(QStringLiteral("%1: %2").arg(name, text)));
        }
    }
}

// What an input method asks of the focused field before it composes there:
// no field takes one, and the rest is answered as the field would.
void FormTest::inputMethodIsOffInEveryField()
{
    for (QLineEdit *field : m_form->findChildren<QLineEdit *>()) {
        field->setFocus();
        QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints | Qt::ImMaximumTextLength);
        QCoreApplication::sendEvent(field, &query);
        QVERIFY2(query.value(Qt::ImEnabled).isValid(), qPrintable(field->objectName()));
        QVERIFY2(!query.value(Qt::ImEnabled).toBool(), qPrintable(field->objectName()));
        QCOMPARE(
            query.value(Qt::ImMaximumTextLength), field->inputMethodQuery(Qt::ImMaximumTextLength));
        QCOMPARE(query.value(Qt::ImHints), field->inputMethodQuery(Qt::ImHints));
    }
}

// What a pinyin input method sends a field all the same: text it commits
// ("zhong" and space give 中; its full-width mode １２３; "." gives 。),
// and text it is still composing. Each committed character goes through the
// field's filter, with its notice, as a typed key would.
void FormTest::inputMethodTextIsTypedThroughTheFilter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("after");

    // clang-format off
    QTest::newRow("a hanzi in an octet")    << "edit1" << "19" << "" << "中" << QStringList {onlyDigits} << "19";
    QTest::newRow("two hanzi in a MAC byte") << "Edit6" << "" << "" << "啊不" << QStringList {onlyHex, onlyHex} << "";
    QTest::newRow("full-width digits")      << "edit1" << "" << "" << "１２３" << QStringList {onlyDigits, onlyDigits, onlyDigits} << "";
    QTest::newRow("full-width letters")     << "Edit7" << "" << "" << "ＡＢ" << QStringList {onlyHex, onlyHex} << "";
    QTest::newRow("an ideographic stop")    << "Edit2" << "1" << "" << "。" << QStringList {onlyDigits} << "1";
    QTest::newRow("digits committed")       << "Edit3" << "" << "" << "12" << QStringList {} << "12";
    QTest::newRow("hex letters committed")  << "Edit8" << "" << "" << "ab" << QStringList {} << "AB";
    QTest::newRow("digits around a hanzi")  << "Edit4" << "" << "" << "1中2" << QStringList {onlyDigits} << "12";
    QTest::newRow("a composition open")     << "edit1" << "19" << "zhong" << "" << QStringList {} << "19";
    QTest::newRow("composing in a MAC byte") << "Edit9" << "" << "a" << "" << QStringList {} << "";
    QTest::newRow("read-only: a hanzi")     << "Edit5" << "00" << "" << "中" << QStringList {onlyHex} << "00";
    QTest::newRow("read-only: composing")   << "Edit5" << "00" << "zho" << "" << QStringList {} << "00";
    QTest::newRow("read-only: a hex digit") << "Edit5" << "00" << "" << "a" << QStringList {} << "00";
    // clang-format on
}

void FormTest::inputMethodTextIsTypedThroughTheFilter()
{
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(QStringList, notices);
    QFETCH(QString, after);

    auto *edit = control(*m_form, field.toLatin1().constData());
    if (!edit->isReadOnly())
        edit->setText(before);
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
    edit->setFocus();
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QCoreApplication::sendEvent(edit, &event);

    QCOMPARE(edit->text(), after);
    QStringList seen;
    for (const auto &notice : m_notices->seen)
        seen << notice.text;
    QCOMPARE(seen, notices);
}

void FormTest::setAction_data()
{
    QTest::addColumn<QStringList>("pasted"); // edit1..Edit4, Edit6..Edit10
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("noticeTitle");
    QTest::addColumn<QString>("notice");

    const QString info = QStringLiteral("提示");
    const QString plain = QApplication::applicationName();
    const QStringList mac = {"69", "D8", "9E", "FD", "A2"};
    const QStringList ip = {"192", "168", "001", "010"};

    // Filling up comes before any refusal and covers all fields: "7" becomes "007", an empty octet
    // "000", "a" becomes "0A" and "F" becomes "0F", although IP4 is then refused.
    QTest::newRow("zero-filled, then IP4 over 255")
        << QStringList {"7", "25", "", "256", "a", "", "9e", "F", "A2"}
        << QStringList {"007", "025", "000", "256", "0A", "00", "9E", "0F", "A2"} << info
        << "IP4>255";
    // 255 and 000 are the ends of the allowed range and pass; 256 is the first value refused.
    QTest::newRow("bounds pass, IP3 over 255")
        << QStringList {"255", "000", "256", "1"} + mac
        << QStringList {"255", "000", "256", "001"} + mac << info << "IP3>255";
    QTest::newRow("only the first over 255 is named")
        << QStringList {"192", "300", "001", "999"} + mac
        << QStringList {"192", "300", "001", "999"} + mac << info << "IP2>255";
    // This row and the next two hold three characters that a lenient number parser could read as
    // 12, 12 and 1. Each character has to be a decimal digit, so the value alone is not enough to
    // go by.
    QTest::newRow("pasted sign") << QStringList {"+12", "168", "001", "010"} + mac
                                 << QStringList {"+12", "168", "001", "010"} + mac << info
                                 << "IP1的值“+12”无效，只能是三位十进制数字";
    QTest::newRow("pasted blank") << QStringList {"192", " 12", "001", "010"} + mac
                                  << QStringList {"192", " 12", "001", "010"} + mac << info
                                  << "IP2的值“ 12”无效，只能是三位十进制数字";
    QTest::newRow("pasted hex prefix") << QStringList {"192", "168", "0x1", "010"} + mac
                                       << QStringList {"192", "168", "0x1", "010"} + mac << info
                                       << "IP3的值“0x1”无效，只能是三位十进制数字";
    // '&' separates the pairs of the request, so it must not get into a value. The field is filled
    // up first, which is why the notice quotes "01&" and not the "1&" that was pasted.
    QTest::newRow("pasted form separator") << QStringList {"192", "168", "001", "1&"} + mac
                                           << QStringList {"192", "168", "001", "01&"} + mac << info
                                           << "IP4的值“01&”无效，只能是三位十进制数字";
    // A bad MAC byte gives the keystroke notice with the application name as title, not the titled
    // notice that names the octet.
    QTest::newRow("pasted MAC not hex")
        << ip + QStringList {"69", "D8", "G1", "FD", "A2"}
        << ip + QStringList {"69", "D8", "G1", "FD", "A2"} << plain << onlyHex;
    QTest::newRow("pasted MAC form separators")
        << ip + QStringList {"&=", "D8", "9E", "FD", "A2"}
        << ip + QStringList {"&=", "D8", "9E", "FD", "A2"} << plain << onlyHex;
    QTest::newRow("octets are checked before MAC bytes")
        << QStringList {"192", "168", "001", "256", "&=", "D8", "9E", "FD", "A2"}
        << QStringList {"192", "168", "001", "256", "&=", "D8", "9E", "FD", "A2"} << info
        << "IP4>255";
}

// Text pasted through the context menu bypasses the keystroke filters; Set
// must still send nothing it would not have let the user type.
void FormTest::setAction()
{
    QFETCH(QStringList, pasted);
    QFETCH(QStringList, after);
    QFETCH(QString, noticeTitle);
    QFETCH(QString, notice);

    QStringList names;
    for (const char *name : octetNames)
        names << name;
    for (const char *name : macNames)
        names << name;
    for (qsizetype i = 0; i < names.size(); ++i) {
        auto *edit = control(*m_form, names[i].toLatin1().constData());
        // paste() respects the maximum length, so a field still holding "192" would take nothing.
        // For an empty clipboard text the cleared field simply stays empty.
        edit->clear();
        QGuiApplication::clipboard()->setText(pasted[i]);
        edit->paste();
    }

    QTest::mouseClick(control<QPushButton>(*m_form, "Button1"), Qt::LeftButton);

    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(control(*m_form, names[i].toLatin1().constData())->text(), after[i]);
    // Compared without waiting: a refusal has to be shown and answered before the click returns.
    QCOMPARE(m_notices->seen.size(), 1);
    QCOMPARE(m_notices->seen.first().title, noticeTitle);
    QCOMPARE(m_notices->seen.first().text, notice);
    QVERIFY(control<QPushButton>(*m_form, "Button1")->isEnabled());
    QVERIFY(m_form->isVisible());
    // A connection started by mistake would be accepted in the event loop. Without this pause the
    // count would be 0 whether or not one had been started.
    QTest::qWait(50);
    QCOMPARE(m_connections, 0);
}

// sendEvent() passes through the application's notify(), and an exception that leaves event() has
// to be caught on that path: it becomes a critical notice with the exception's own text, the event
// counts as not handled, and the program goes on with its window open.
void FormTest::defaultErrorReport()
{
    class Throwing : public QObject {
    public:
        bool event(QEvent *) override { throw std::runtime_error("conversion failed"); }
    } throwing;

    QEvent event(QEvent::User);
    QVERIFY(!QCoreApplication::sendEvent(&throwing, &event));
    QCOMPARE(m_notices->seen.size(), 1);
    QCOMPARE(m_notices->seen.first().text, QStringLiteral("conversion failed"));
    QCOMPARE(m_notices->seen.first().icon, QMessageBox::Critical);
    QVERIFY(m_form->isVisible());
}

void FormTest::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

// The fields are left as the form filled them, so this is also the plain successful run: one
// connection, the success notice, then the window closes. In a field the same keys are refused, as
// the enter rows of keyFilter_data() show.
void FormTest::returnPressesTheFocusedButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    auto *button = control<QPushButton>(*m_form, "Button1");
    button->setFocus();
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->isVisible(), 5000);
    QCOMPARE(m_connections, 1);
    QCOMPARE(m_notices->seen.size(), 1);
    QCOMPARE(m_notices->seen.first().text, QStringLiteral("设置完成，请重新启动计算机"));
}

void FormTest::fixedMacByteRefusesAccessibleEditing_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("set text") << "set";
    QTest::newRow("insert text") << "insert";
    QTest::newRow("replace text") << "replace";
    QTest::newRow("delete text") << "delete";
}

// A screen reader or an automation tool edits through the accessibility
// interface, which does not ask whether the field is read-only.
void FormTest::fixedMacByteRefusesAccessibleEditing()
{
    QFETCH(QString, how);

    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(control(*m_form, "Edit5"));
    QVERIFY(field);
    // Setting the value and editing through the text interface are separate ways in, and each has
    // to be refused. Deleting one character, for example, would leave "0" where 00 is required.
    if (how == QLatin1String("set")) {
        field->setText(QAccessible::Value, QStringLiteral("FF"));
    } else {
        QAccessibleEditableTextInterface *editable = field->editableTextInterface();
        QVERIFY(editable);
        if (how == QLatin1String("insert"))
            editable->insertText(0, QStringLiteral("F"));
        else if (how == QLatin1String("replace"))
            editable->replaceText(0, 2, QStringLiteral("FF"));
        else
            editable->deleteText(0, 1);
    }
    QCOMPARE(control(*m_form, "Edit5")->text(), QStringLiteral("00"));
}

// The test functions defined after this line run like the others: the class declares them as
// slots, and the generated code finds them there, wherever their bodies stand.
BRONTAVI_TEST_MAIN(FormTest)
#include "tst_form.moc"

void FormTest::keysReachNoFieldWhileSetIsDisabled_data()
{
    // Return and Space could press Set again, a digit could change a field, and a letter past F
    // would bring a refusal notice from whichever field it reached.
    QTest::addColumn<int>("key");

    QTest::newRow("Return again") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("a digit") << int(Qt::Key_7);
    QTest::newRow("a letter") << int(Qt::Key_G);
}

// Return on the focused Set, and a key after it while the device has not
// answered yet: the key goes nowhere, as in a Windows dialog.
void FormTest::keysReachNoFieldWhileSetIsDisabled()
{
    QFETCH(int, key);

    m_device = std::make_unique<DeviceImitation>(DeviceImitation::modeNamed("silent").value());
    QVERIFY(m_device->listen(QHostAddress(QStringLiteral("192.168.1.222")), 80));
    connect(
        m_device.get(), &DeviceImitation::connectionAccepted, this, [this] { ++m_connections; });
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto *button = control<QPushButton>(*m_form, "Button1");
    button->setFocus();
    const QStringList before = fieldTexts(*m_form);

    QTest::keyClick(m_form->windowHandle(), Qt::Key_Return);
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_connections, 1, 5000);
    QTest::keyClick(m_form->windowHandle(), Qt::Key(key), Qt::NoModifier);
    QTest::keyClick(m_form->windowHandle(), Qt::Key(key), Qt::NoModifier);
    QTest::qWait(100);

    QVERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    QCOMPARE(fieldTexts(*m_form), before);
    QVERIFY(m_notices->seen.isEmpty());
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_connections, 1);
}

// A field made wrong while connecting (as by pasting) is refused once the
// connection stands: Set comes back, and so does the keyboard focus on it.
void FormTest::focusComesBackWithSetAfterARefusal()
{
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto *button = control<QPushButton>(*m_form, "Button1");
    button->setFocus();

    // Straight to the button, so that no event is processed before the
    // field changes: the connection is reported one turn of the loop later.
    QTest::keyClick(button, Qt::Key_Return);
    QVERIFY(!button->isEnabled());
    // All digits, so it passes the check for form and is refused by the range check: 300 is over
    // 255.
    control(*m_form, "Edit2")->setText(QStringLiteral("300"));

    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QCOMPARE(m_notices->seen.size(), 1);
    QCOMPARE(m_notices->seen.first().text, QStringLiteral("IP2>255"));
    // The form's own focus widget is remembered even while another window is active, so this holds
    // as soon as Set is enabled. The application-wide one below needs the form active again,
    // because the notice may have taken activation away.
    QCOMPARE(m_form->focusWidget(), button);
    m_form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), button, 5000);
    QVERIFY(m_form->isVisible());
}
