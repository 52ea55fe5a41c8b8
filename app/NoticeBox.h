#pragma once

#include <QMessageBox>

#include "brontavi/FieldRules.h"
#include "brontavi/NoticeRules.h"

// A notice as the window shows it: a plain one with only its text, titled
// with the application's name; an information one titled "提示" with the
// information icon. Wide enough for its caption, and answered by no key
// that reached it before a person could have seen it.
class NoticeBox : public QMessageBox {
    Q_OBJECT

public:
    NoticeBox(const brontavi::Notice &notice, QWidget *parent);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitCaption();

    brontavi::NoticeKeys m_keys;
};
