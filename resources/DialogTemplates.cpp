/*
 * Holds the program's dialog templates as constant data and finds one by its identifier. The
 * tables are filled by position, so each value must keep the field order of DialogTemplate and
 * ControlTemplate. The console's table calls CommportItems and AxisItems while it is built, which
 * fixes its two lists at that moment. FindDialogTemplate hands out pointers to these tables; they
 * are built during static initialisation, so another file's static initialiser must not rely on
 * them.
 */
#include "resources/DialogTemplate.h"

#include "resources/axes.h"
#include "resources/resource.h"
#include "resources/serialports.h"
#include "resources/version.h"

namespace {

// For fields the user types in; the read-only edits spell out their styles instead, without the
// tab stop.
constexpr unsigned kEdit = StyleBorder | StyleTabStop;

// The Commport list offers every serial port by its number, in order.
QStringList CommportItems()
{
    // kLast is included, so there are kLast - kFirst + 1 entries. Entry i stands for port kFirst +
    // i, so a list index is not itself a port number unless kFirst is 0.
    QStringList items;
    for (int port = KorvoSerialPorts::kFirst; port <= KorvoSerialPorts::kLast; ++port)
        items << QString::number(port);
    return items;
}

// The Axis list offers every axis of the controller, in the order of their indexes.
QStringList AxisItems()
{
    QStringList items;
    // The label counts from 1, the index from 0: the letters "XY" give "AXIS 1(X)" and "AXIS
    // 2(Y)". An entry's place in the list is therefore the axis index that KorvoAxes::IndexOf
    // returns for its letter.
    for (int axis = 0; axis < KorvoAxes::kCount; ++axis)
        items << QStringLiteral("AXIS %1(%2)").arg(axis + 1).arg(QLatin1Char(KorvoAxes::kLetters[axis]));
    return items;
}

// The version label is joined from adjacent string literals, so both macros in it must expand to
// literals. Rectangles are x, y, width, height: OK at {178, 7, 50, 14} ends at x = 228, inside the
// width of 235.
const DialogTemplate kAboutBox{
    IDD_ABOUTBOX,
    "About KorvoRS232CControl",
    235,
    55,
    "MS Sans Serif",
    8,
    {
        {IDC_STATIC, ControlKind::Icon, {}, {}, StyleNone, {11, 17, 20, 20}},
        {IDC_STATIC,
         ControlKind::Label,
         KORVO_INTERNAL_NAME " Version " KORVO_VERSION_SHORT,
         {},
         StyleNone,
         {40, 10, 119, 8}},
        {IDC_STATIC, ControlKind::Label, KORVO_LEGAL_COPYRIGHT, {}, StyleNone, {40, 25, 119, 8}},
        {IDOK, ControlKind::DefaultPushButton, "OK", {}, StyleTabStop, {178, 7, 50, 14}},
    },
};

// Moving a row changes the tab order, even if its rectangle stays the same. Of the three radio
// buttons only the first carries the tab stop. A label names its control by identifier in the last
// value, so it may stand before that control, as "Status:" does, or long after it, as "Commport"
// does. Labels under IDC_STATIC cannot be told apart by identifier; the two unit labels at the end
// start empty and have identifiers of their own, by which they can be found and filled.
const DialogTemplate kConsole{
    IDD_KORVORS232CCONTROL_DIALOG,
    "Korvo Controller Sample Program",
    309,
    221,
    "MS Sans Serif",
    8,
    {
        {IDC_COMBO_COMMPORT, ControlKind::DropDownList, {}, CommportItems(), StyleTabStop, {77, 17, 63, 44}},
        {IDC_COMBO_AXIS, ControlKind::DropDownList, {}, AxisItems(), StyleTabStop, {77, 36, 63, 63}},
        {IDC_EDIT_INITIAL_SPEED, ControlKind::Edit, {}, {}, kEdit, {75, 73, 47, 17}},
        {IDC_EDIT_ACCELERATION, ControlKind::Edit, {}, {}, kEdit, {75, 95, 47, 17}},
        {IDC_EDIT_DRIVING_SPEED, ControlKind::Edit, {}, {}, kEdit, {75, 116, 47, 17}},
        {IDC_RADIO_CONTINUOUS, ControlKind::RadioButton, "Continuous movement", {}, StyleTabStop, {17, 157, 59, 11}},
        {IDC_RADIO_STEP, ControlKind::RadioButton, "Step movement", {}, StyleNone, {17, 175, 62, 11}},
        {IDC_RADIO_ORIGIN, ControlKind::RadioButton, "Origin reversion", {}, StyleNone, {17, 192, 73, 13}},
        {IDC_EDIT_PULSE, ControlKind::Edit, {}, {}, kEdit | StyleAlignRight, {84, 172, 36, 15}},
        {IDC_BUTTON_POSITION_SETTING,
         ControlKind::PushButton,
         "Position setting",
         {},
         StyleTabStop,
         {243, 102, 56, 20}},
        {IDC_BUTTON_AXIS_SETTINGS, ControlKind::PushButton, "&Axis settings...", {}, StyleTabStop, {243, 80, 56, 20}},
        {IDC_BUTTON_MINUS, ControlKind::PushButton, "<<<", {}, StyleTabStop, {151, 181, 51, 32}},
        {IDC_BUTTON_PLUS, ControlKind::PushButton, ">>>", {}, StyleTabStop, {253, 181, 51, 32}},
        {IDC_BUTTON_STOP, ControlKind::PushButton, "STOP", {}, StyleTabStop, {203, 181, 50, 32}},
        {IDOK, ControlKind::DefaultPushButton, "OK", {}, StyleTabStop, {244, 11, 59, 15}},
        {IDCANCEL, ControlKind::PushButton, "Cancel", {}, StyleTabStop, {244, 32, 59, 15}},
        {IDC_STATIC, ControlKind::Label, "Commport", {}, StyleNone, {18, 20, 52, 9}, IDC_COMBO_COMMPORT},
        {IDC_STATIC, ControlKind::Label, "Axis", {}, StyleNone, {18, 36, 49, 8}, IDC_COMBO_AXIS},
        {IDC_EDIT_POSITION,
         ControlKind::Edit,
         {},
         {},
         StyleBorder | StyleReadOnly | StyleAlignRight,
         {181, 103, 61, 17}},
        {IDC_STATIC, ControlKind::Label, "Position:", {}, StyleNone, {151, 107, 28, 11}, IDC_EDIT_POSITION},
        {IDC_STATIC, ControlKind::Label, "Status:", {}, StyleNone, {151, 144, 26, 9}, IDC_EDIT_STATUS},
        {IDC_EDIT_STATUS,
         ControlKind::Edit,
         {},
         {},
         StyleBorder | StyleReadOnly | StyleAlignCenter,
         {177, 140, 121, 17}},
        {IDC_STATIC, ControlKind::Label, "Driving speed", {}, StyleNone, {13, 118, 49, 9}, IDC_EDIT_DRIVING_SPEED},
        {IDC_STATIC, ControlKind::GroupBox, "Controller setting", {}, StyleNone, {8, 8, 138, 48}},
        {IDC_STATIC, ControlKind::Label, "Initial speed", {}, StyleNone, {13, 78, 61, 9}, IDC_EDIT_INITIAL_SPEED},
        {IDC_STATIC, ControlKind::Label, "Acceleration", {}, StyleNone, {13, 99, 54, 11}, IDC_EDIT_ACCELERATION},
        {IDC_STATIC, ControlKind::GroupBox, "Driving method setting", {}, StyleNone, {7, 146, 138, 69}},
        {IDC_STATIC, ControlKind::Label, "Pulse", {}, StyleNone, {122, 177, 20, 11}, IDC_EDIT_PULSE},
        {IDC_STATIC, ControlKind::GroupBox, "Driving speed setting", {}, StyleNone, {7, 60, 138, 82}},
        {IDC_STATIC, ControlKind::Label, "pps", {}, StyleNone, {129, 75, 13, 13}},
        {IDC_STATIC, ControlKind::Label, "pps", {}, StyleNone, {129, 118, 13, 13}},
        {IDC_MSCOMM, ControlKind::ComponentSite, {}, {}, StyleTabStop, {150, 70, 25, 23}},
        // The position and the step's pulse count in the axis' unit, where it has one.
        {IDC_STATIC_POSITION_UNIT, ControlKind::Label, {}, {}, StyleNone, {181, 122, 118, 9}},
        {IDC_STATIC_PULSE_UNIT, ControlKind::Label, {}, {}, StyleNone, {92, 189, 53, 9}},
    },
};

// The tab order here is OK, Cancel, then the edit, although the edit lies to the left of both
// buttons: it ends at x = 66 and they start at 72.
const DialogTemplate kSetPosition{
    IDD_SETPOSITION,
    "Input position",
    135,
    43,
    "MS Sans Serif",
    8,
    {
        {IDOK, ControlKind::DefaultPushButton, "OK", {}, StyleTabStop, {72, 4, 59, 15}},
        {IDCANCEL, ControlKind::PushButton, "Cancel", {}, StyleTabStop, {72, 21, 59, 15}},
        {IDC_EDIT_INPUT_POSITION, ControlKind::Edit, {}, {}, kEdit | StyleAlignRight, {5, 20, 61, 15}},
        {IDC_STATIC, ControlKind::Label, "Input position", {}, StyleNone, {6, 7, 58, 11}, IDC_EDIT_INPUT_POSITION},
    },
};

// The unit and the soft limits of the axis chosen on the console, which the first label names.
const DialogTemplate kAxisSettings{
    IDD_AXIS_SETTINGS,
    "Axis settings",
    280,
    122,
    "MS Sans Serif",
    8,
    {
        {IDC_EDIT_UNIT, ControlKind::Edit, {}, {}, kEdit, {84, 26, 64, 13}},
        {IDC_EDIT_PULSES_PER_UNIT, ControlKind::Edit, {}, {}, kEdit | StyleAlignRight, {84, 42, 64, 13}},
        {IDC_EDIT_DECIMALS, ControlKind::Edit, {}, {}, kEdit | StyleAlignRight, {84, 58, 64, 13}},
        {IDC_EDIT_LOWER_LIMIT, ControlKind::Edit, {}, {}, kEdit | StyleAlignRight, {84, 74, 64, 13}},
        {IDC_EDIT_UPPER_LIMIT, ControlKind::Edit, {}, {}, kEdit | StyleAlignRight, {84, 90, 64, 13}},
        {IDOK, ControlKind::DefaultPushButton, "OK", {}, StyleTabStop, {216, 26, 57, 15}},
        {IDCANCEL, ControlKind::PushButton, "Cancel", {}, StyleTabStop, {216, 44, 57, 15}},
        {IDC_STATIC_AXIS_LINE, ControlKind::Label, {}, {}, StyleNone, {7, 4, 266, 18}},
        {IDC_STATIC, ControlKind::Label, "Unit", {}, StyleNone, {7, 28, 74, 9}, IDC_EDIT_UNIT},
        {IDC_STATIC, ControlKind::Label, "Pulses per unit", {}, StyleNone, {7, 44, 74, 9}, IDC_EDIT_PULSES_PER_UNIT},
        {IDC_STATIC, ControlKind::Label, "Decimals", {}, StyleNone, {7, 60, 74, 9}, IDC_EDIT_DECIMALS},
        {IDC_STATIC, ControlKind::Label, "Lower soft limit", {}, StyleNone, {7, 76, 74, 9}, IDC_EDIT_LOWER_LIMIT},
        {IDC_STATIC, ControlKind::Label, "Upper soft limit", {}, StyleNone, {7, 92, 74, 9}, IDC_EDIT_UPPER_LIMIT},
        {IDC_STATIC, ControlKind::Label, "pulses", {}, StyleNone, {152, 76, 30, 9}},
        {IDC_STATIC, ControlKind::Label, "pulses", {}, StyleNone, {152, 92, 30, 9}},
        {IDC_STATIC,
         ControlKind::Label,
         "Soft limits count pulses of the controller's position; leave one empty for none.",
         {},
         StyleNone,
         {7, 108, 266, 9}},
    },
};

} // namespace

// The pointer refers to static data: the caller must not delete it and may keep it until the
// program ends.
const DialogTemplate* FindDialogTemplate(int id)
{
    // A new template must be added to this list too, or its identifier gives nullptr. The first
    // match wins, so a second template with the same identifier would never be found.
    for (const DialogTemplate* dialogTemplate : {&kAboutBox, &kConsole, &kSetPosition, &kAxisSettings}) {
        if (dialogTemplate->id == id)
            return dialogTemplate;
    }
    return nullptr;
}
