#include "FormLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <utility>
#include <vector>

#include "brontavi/Colours.h"

namespace {

namespace design = brontavi::design;
using formlook::qs;

// Until the window manager tells the frame it draws, the client area is the
// one a Windows frame of the designed outer size leaves.
constexpr QSize assumedFrame(8, 27);

QRect rect(const design::Box &box)
{
    return {box.left, box.top, box.width, box.height};
}

QColor colour(const QPalette &palette, design::Colour role)
{
    switch (role) {
    case design::Colour::WindowText:
        return palette.color(QPalette::WindowText);
    case design::Colour::GrayText:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case design::Colour::ActiveCaption:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case design::Colour::ButtonFace:
        return palette.color(QPalette::Button);
    case design::Colour::Blue:
        return Qt::blue;
    }
    return palette.color(QPalette::WindowText);
}

// A label's text in its designed role's colour, made readable enough on the
// window's background whatever the theme.
QColor labelColour(const QPalette &palette, design::Colour role)
{
    const auto rgb = [](const QColor &colour) {
        return design::Rgb {static_cast<std::uint8_t>(colour.red()),
            static_cast<std::uint8_t>(colour.green()), static_cast<std::uint8_t>(colour.blue())};
    };
    const design::Rgb shown = design::readableText(
        rgb(colour(palette, role)), rgb(colour(palette, design::window.background)), role);
    return {shown.red, shown.green, shown.blue};
}

// The controls' fixed-pitch font, with a Chinese fixed-pitch face behind it
// where the system has no "Fixedsys", so that no text shows as boxes.
QFont controlFont(bool underlined)
{
    QFont font;
    font.setFamilies({qs(design::window.controlFontFamily),
        QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("Monospace")});
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(design::window.fontPixelHeight);
    font.setUnderline(underlined);
    return font;
}

QFont windowFont()
{
    QFont font;
    font.setFamilies({qs(design::window.fontFamily), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("Sans Serif")});
    font.setPixelSize(design::window.fontPixelHeight);
    return font;
}

void setColour(QWidget *widget, QPalette::ColorRole role, const QColor &shown)
{
    QPalette palette = widget->palette();
    palette.setColor(role, shown);
    widget->setPalette(palette);
}

QWidget *createControl(const design::Control &designed, QWidget *form)
{
    QWidget *control = nullptr;
    switch (designed.kind) {
    case design::Kind::Label: {
        auto *label = new QLabel(qs(designed.text), form);
        label->setTextFormat(Qt::PlainText); // an address is shown, never a link
        control = label;
        break;
    }
    case design::Kind::Edit: {
        auto *edit = new QLineEdit(qs(designed.text), form);
        edit->setMaxLength(static_cast<int>(designed.maxLength));
        edit->setReadOnly(designed.readOnly);
        // No input method: the window also answers its query that the
        // field takes none (QLineEdit does not read this attribute).
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
        control = edit;
        break;
    }
    case design::Kind::Button:
        control = new QPushButton(qs(designed.text), form);
        break;
    }
    control->setObjectName(qs(designed.name));
    control->setGeometry(rect(designed.box));
    control->setFont(controlFont(designed.underlined));
    if (designed.kind == design::Kind::Label)
        setColour(control, QPalette::WindowText, labelColour(form->palette(), designed.textColour));
    if (designed.background)
        setColour(control, QPalette::Base, colour(form->palette(), *designed.background));
    if (!designed.accessibleName.empty())
        control->setAccessibleName(qs(designed.accessibleName));
    if (!designed.accessibleDescription.empty())
        control->setAccessibleDescription(qs(designed.accessibleDescription));
    return control;
}

} // namespace

namespace formlook {

QString qs(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QPoint placeOnScreen(const QWidget &form)
{
    const QRect area = form.screen()->availableGeometry();
    const design::Box placed = design::placeWithin(
        design::window.outer, {area.x(), area.y(), area.width(), area.height()});
    return {placed.left, placed.top};
}

QIcon programIcon()
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(BRONTAVI_APP_ID)));
}

DesignedControls buildDesignedWindow(QWidget &form)
{
    form.setObjectName(qs(design::window.name));
    form.setWindowTitle(qs(design::window.caption));
    form.setFont(windowFont());
    form.setAutoFillBackground(true);
    setColour(&form, QPalette::Window, colour(form.palette(), design::window.background));
    form.resize(QSize(design::window.outer.width, design::window.outer.height) - assumedFrame);
    form.move(placeOnScreen(form));

    DesignedControls controls {};
    std::vector<std::pair<int, QWidget *>> tabStops;
    for (const design::Control &designed : design::controls) {
        QWidget *control = createControl(designed, &form);
        controls[static_cast<std::size_t>(designed.id)] = control;
        if (designed.tabPosition != design::notATabStop)
            tabStops.emplace_back(designed.tabPosition, control);
    }
    // Each label names the field a screen reader is on as it starts or ends a row.
    for (const design::Control &designed : design::controls) {
        if (designed.labelFor)
            qobject_cast<QLabel *>(controls[static_cast<std::size_t>(designed.id)])
                ->setBuddy(controls[static_cast<std::size_t>(*designed.labelFor)]);
    }
    std::sort(tabStops.begin(), tabStops.end());
    for (std::size_t i = 1; i < tabStops.size(); ++i)
        QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);
    return controls;
}

} // namespace formlook
