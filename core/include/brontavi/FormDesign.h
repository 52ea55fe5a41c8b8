#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "brontavi/FieldRules.h"
#include "brontavi/Texts.h"

// The parameter window as designed: what each front end builds by walking
// these tables, so that both show the same window.
namespace brontavi::design {

// Left and top within the parent (the screen for the window, the client
// area for a control), width and height; in pixels at 96 dots per inch.
struct Box {
    int left;
    int top;
    int width;
    int height;
};

// Colours by the role they play on the desktop, so each front end takes
// the user's own system colours; only Blue is a fixed colour.
enum class Colour {
    WindowText, // the default text colour
    GrayText, // disabled text: the window's background
    ActiveCaption, // an active title bar
    ButtonFace, // face of push buttons and of read-only fields
    Blue,
};

enum class Kind { Label, Edit, Button };

// What a field's keystroke filter lets through.
enum class KeyFilter { None, Decimal, Hexadecimal };

// One identifier per control, in the order the window creates them. The
// controls keep their names from the window's design (Form1's edit1, Edit2
// ... Button1), by which the code, the tests and every note on the window
// know them; what each one is, is said here once.
enum class ControlId {
    Label13, // the welcome line
    Label14, // the maker's web address
    Label1, // the label of the IP row
    edit1, // IP octet 1
    Edit2, // IP octet 2
    Edit3, // IP octet 3
    Edit4, // IP octet 4
    Label7, // the IP row's hint, the range of an octet
    Label2, // the label of the MAC row
    Edit5, // MAC byte 0, fixed at 00
    Edit6, // MAC byte 1
    Edit7, // MAC byte 2
    Edit8, // MAC byte 3
    Edit9, // MAC byte 4
    Edit10, // MAC byte 5
    Label8, // the MAC row's hint, two hexadecimal digits
    Button1, // Set: checks the fields and sends them
};

inline constexpr int notATabStop = -1;

struct Control {
    ControlId id;
    std::string_view name;
    Kind kind;
    Box box;
    std::string_view text;
    std::size_t maxLength = 0; // fields only
    Colour textColour = Colour::WindowText;
    std::optional<Colour> background = std::nullopt; // none: the control's own
    bool underlined = false;
    bool readOnly = false;
    int tabPosition = notATabStop;
    KeyFilter filter = KeyFilter::None;
    std::string_view accessibleName = {}; // empty: the control's text says it
    std::string_view accessibleDescription = {};
    std::optional<ControlId> labelFor = std::nullopt; // the field a label names
};

struct Window {
    std::string_view name;
    std::string_view caption;
    Box outer; // on the screen, frame included
    Colour background;
    // Text height in pixels: the window font, and the controls' fixed-pitch one.
    int fontPixelHeight;
    std::string_view fontFamily;
    std::string_view controlFontFamily;
};

inline constexpr Window window {"Form1", texts::windowCaption, {216, 114, 514, 205},
    Colour::GrayText, 11, "MS Sans Serif", "Fixedsys"};

// Where a window of this outer box goes on a screen whose work area (the
// screen less its panels and task bar) is given, in the same units: at its
// own place whenever the whole of it fits there; otherwise moved just
// enough to lie within the work area, and when it is larger than the work
// area, with its top left corner (the caption and the system menu) on it.
constexpr Box placeWithin(const Box &outer, const Box &workArea)
{
    const auto clamp = [](int position, int size, int areaStart, int areaSize) {
        const int areaEnd = areaStart + areaSize;
        if (position + size > areaEnd)
            position = areaEnd - size;
        return position < areaStart ? areaStart : position;
    };
    return {clamp(outer.left, outer.width, workArea.left, workArea.width),
        clamp(outer.top, outer.height, workArea.top, workArea.height), outer.width, outer.height};
}

namespace detail {

constexpr Control label(ControlId id, std::string_view name, Box box, std::string_view text,
    Colour colour = Colour::WindowText, std::optional<ControlId> labelFor = std::nullopt)
{
    Control control {id, name, Kind::Label, box, text};
    control.textColour = colour;
    control.labelFor = labelFor;
    return control;
}

constexpr Control field(ControlId id, std::string_view name, Box box, std::string_view text,
    std::size_t width, KeyFilter filter, int tabPosition, std::string_view accessibleName,
    std::string_view description)
{
    Control control {id, name, Kind::Edit, box, text, width};
    control.filter = filter;
    control.tabPosition = tabPosition;
    control.accessibleName = accessibleName;
    control.accessibleDescription = description;
    return control;
}

// Octet 0 to 3 of the IP row; Tab runs along the row.
constexpr Control octetField(
    ControlId id, std::string_view name, int left, std::string_view text, std::size_t octet)
{
    return field(id, name, {left, 48, 49, 24}, text, octetWidth, KeyFilter::Decimal,
        static_cast<int>(octet), texts::octetFieldNames[octet], texts::octetFieldDescription);
}

// MAC byte 0 to 5 of the MAC row, after the IP row in tab order.
constexpr Control macField(
    ControlId id, std::string_view name, int left, std::string_view text, std::size_t byte)
{
    return field(id, name, {left, 80, 33, 24}, text, macByteWidth, KeyFilter::Hexadecimal,
        static_cast<int>(octetCount + byte), texts::macFieldNames[byte],
        texts::macFieldDescription);
}

constexpr Control fixedMacField()
{
    Control control = macField(ControlId::Edit5, "Edit5", 176, "00", 0);
    control.readOnly = true;
    control.background = Colour::ButtonFace;
    control.accessibleDescription = texts::fixedMacFieldDescription;
    return control;
}

constexpr Control makerAddress()
{
    Control control = label(ControlId::Label14, "Label14", {168, 24, 136, 16},
        texts::makerWebAddress, Colour::ActiveCaption);
    control.underlined = true;
    return control;
}

constexpr Control setButton()
{
    Control control {
        ControlId::Button1, "Button1", Kind::Button, {136, 128, 289, 25}, texts::setButton};
    control.tabPosition = 10;
    control.accessibleDescription = texts::setButtonDescription;
    return control;
}

} // namespace detail

// In creation order, which is also the order a screen reader walks them.
inline constexpr std::array controls {
    detail::label(ControlId::Label13, "Label13", {96, 8, 320, 16}, texts::welcome, Colour::Blue),
    detail::makerAddress(),
    detail::label(ControlId::Label1, "Label1", {8, 52, 152, 16}, texts::ipLabel, Colour::WindowText,
        ControlId::edit1),
    detail::octetField(ControlId::edit1, "edit1", 176, "192", 0),
    detail::octetField(ControlId::Edit2, "Edit2", 224, "168", 1),
    detail::octetField(ControlId::Edit3, "Edit3", 272, "001", 2),
    detail::octetField(ControlId::Edit4, "Edit4", 320, "010", 3),
    detail::label(ControlId::Label7, "Label7", {384, 51, 64, 16}, texts::octetRange,
        Colour::ActiveCaption, ControlId::Edit4),
    detail::label(ControlId::Label2, "Label2", {8, 85, 152, 16}, texts::macLabel,
        Colour::WindowText, ControlId::Edit5),
    detail::fixedMacField(),
    detail::macField(ControlId::Edit6, "Edit6", 208, "69", 1),
    detail::macField(ControlId::Edit7, "Edit7", 240, "D8", 2),
    detail::macField(ControlId::Edit8, "Edit8", 272, "9E", 3),
    detail::macField(ControlId::Edit9, "Edit9", 304, "FD", 4),
    detail::macField(ControlId::Edit10, "Edit10", 336, "A2", 5),
    detail::label(ControlId::Label8, "Label8", {384, 84, 112, 16}, texts::macHint,
        Colour::ActiveCaption, ControlId::Edit10),
    detail::setButton(),
};

constexpr const Control &control(ControlId id)
{
    return controls[static_cast<std::size_t>(id)];
}

namespace detail {
constexpr bool indexedById()
{
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (static_cast<std::size_t>(controls[i].id) != i)
            return false;
    }
    return true;
}
} // namespace detail
static_assert(detail::indexedById(), "controls must stand in the order of their ids");

// The fields whose texts are the parameters, in sending order.
inline constexpr std::array<ControlId, octetCount> octetFields {
    ControlId::edit1, ControlId::Edit2, ControlId::Edit3, ControlId::Edit4};
inline constexpr std::array<ControlId, macByteCount> macFields {
    ControlId::Edit6, ControlId::Edit7, ControlId::Edit8, ControlId::Edit9, ControlId::Edit10};

} // namespace brontavi::design
