// The notices as a person meets them: answered only by a key pressed once
// the notice could have been seen, and wide enough for their caption.

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>

#include "NoticeBox.h"
#include "TestSupport.h"
#include "brontavi/NoticeRules.h"

namespace {

using brontavi::Notice;
using brontavi::NoticeIcon;
using brontavi::NoticeTitle;

constexpr int pastSeeingTimeMs = int(brontavi::NoticeKeys::seeingTime.count()) + 100;

// Keeps a widget from being painted, as a busy window manager or a slow
// machine can keep a window shown but unpainted for a while.
class PaintHold : public QObject {
public:
    explicit PaintHold(QWidget *held) : m_held(held) { qApp->installEventFilter(this); }
    void release() { qApp->removeEventFilter(this); }
    int heldBack = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_held &&
            (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest)) {
            ++heldBack;
            return true;
        }
        return false;
    }

private:
    QWidget *m_held;
};

} // namespace

class NoticeTest : public QObject {
    Q_OBJECT

private slots:
    void keyBeforeTheNoticeIsSeenDoesNotAnswerIt_data();
    void keyBeforeTheNoticeIsSeenDoesNotAnswerIt();
    void seenFromItsFirstPaintNotFromBeingShown();
    void noticeIsWideEnoughForItsCaption_data();
    void noticeIsWideEnoughForItsCaption();
};

void NoticeTest::keyBeforeTheNoticeIsSeenDoesNotAnswerIt_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void NoticeTest::keyBeforeTheNoticeIsSeenDoesNotAnswerIt()
{
    QFETCH(int, key);
    NoticeBox box(
        {NoticeTitle::Prompt, NoticeIcon::Information, "设置完成，请重新启动计算机"}, nullptr);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    // Sent to the OK button, where a key goes, and to the box itself.
    QTest::keyClick(box.defaultButton(), Qt::Key(key));
    QTest::keyClick(&box, Qt::Key(key));
    QVERIFY(box.isVisible());

    QTest::qWait(pastSeeingTimeMs);
    QTest::keyClick(box.defaultButton(), Qt::Key(key));
    QTRY_VERIFY(!box.isVisible());
}

void NoticeTest::seenFromItsFirstPaintNotFromBeingShown()
{
    NoticeBox box(
        {NoticeTitle::Prompt, NoticeIcon::Information, "设置完成，请重新启动计算机"}, nullptr);
    PaintHold hold(&box);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::qWait(pastSeeingTimeMs);
    QVERIFY(hold.heldBack > 0);
    QTest::keyClick(box.defaultButton(), Qt::Key_Return);
    QVERIFY2(box.isVisible(), "a key answered a notice that was never painted");

    // The late paint: the update request that was held back comes through.
    hold.release();
    QEvent updateRequest(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&box, &updateRequest);
    QTest::qWait(pastSeeingTimeMs);
    QTest::keyClick(box.defaultButton(), Qt::Key_Return);
    QTRY_VERIFY(!box.isVisible());
}

void NoticeTest::noticeIsWideEnoughForItsCaption_data()
{
    QTest::addColumn<int>("title");
    QTest::newRow("the program's name") << int(NoticeTitle::ProgramName);
    QTest::newRow("提示") << int(NoticeTitle::Prompt);
}

// The caption, in bold as title bars draw it, beside the window icon and the
// three title bar buttons: the short refusal texts alone would make a box so
// narrow that the caption is cut.
void NoticeTest::noticeIsWideEnoughForItsCaption()
{
    QFETCH(int, title);
    NoticeBox box({NoticeTitle(title), NoticeIcon::None, "只能输入数字"}, nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QFont bold = box.font();
    bold.setBold(true);
    const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    QVERIFY2(box.width() >= QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 4 * titleBar,
        qPrintable(QString::number(box.width())));
}

BRONTAVI_TEST_MAIN(NoticeTest)
#include "tst_notice.moc"
