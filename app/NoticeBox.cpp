#include "NoticeBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStyle>

#include "FormLook.h"
#include "brontavi/Texts.h"

NoticeBox::NoticeBox(const brontavi::Notice &notice, QWidget *parent) : QMessageBox(parent)
{
    setIcon(notice.icon == brontavi::NoticeIcon::Information ? QMessageBox::Information
                                                             : QMessageBox::NoIcon);
    setWindowTitle(notice.title == brontavi::NoticeTitle::ProgramName
            ? QApplication::applicationName()
            : formlook::qs(brontavi::texts::noticeTitle));
    setText(formlook::qs(notice.text));
    setStandardButtons(QMessageBox::Ok);
    fitCaption();
    // Keys go to the focused button, and shortcuts to their owner: both are
    // seen here first while the notice is open.
    qApp->installEventFilter(this);
}

// The window manager draws the caption in its own font, often bold: the
// application's font in bold stands in for it.
void NoticeBox::fitCaption()
{
    QFont captionFont = font();
    captionFont.setBold(true);
    const int captionWidth = QFontMetrics(captionFont).horizontalAdvance(windowTitle());
    // Title bar buttons are about as wide as the bar is high.
    const int buttonWidth = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int width = brontavi::design::noticeWidthForCaption(captionWidth, buttonWidth);
    // A message box sizes itself from its layout, so the width goes there.
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (grid)
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
            grid->rowCount(), 0, 1, grid->columnCount());
}

// The notice is on screen once it has been painted.
bool NoticeBox::event(QEvent *event)
{
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest)
        m_keys.shown(brontavi::NoticeKeys::Clock::now());
    return handled;
}

bool NoticeBox::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::Shortcut:
        if (!m_keys.answers(brontavi::NoticeKeys::Clock::now()))
            return true;
        break;
    default:
        break;
    }
    return QMessageBox::eventFilter(watched, event);
}
