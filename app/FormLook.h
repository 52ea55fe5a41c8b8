#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <array>
#include <string_view>

#include "brontavi/FormDesign.h"

// The window as the design table draws it, and nothing more: caption, place,
// fonts, colours, and every control with its text, box, names for screen
// readers and tab order. No keystroke rules, no exchange. The program's
// window builds itself with it; so does the benchmarks' floor.
namespace formlook {

using DesignedControls = std::array<QWidget *, brontavi::design::controls.size()>;

// Lays out form as designed; the controls, indexed by their ControlId.
DesignedControls buildDesignedWindow(QWidget &form);

// Where the window's frame goes: its designed place, or as near it as the
// screen's work area allows.
QPoint placeOnScreen(const QWidget &form);

// The program's icon, drawn from its SVG.
QIcon programIcon();

QString qs(std::string_view utf8);

} // namespace formlook
