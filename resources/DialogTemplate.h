#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// A dialog template as data: the dialog's caption, size and font, and its controls in template
// order (which is also the tab order). Rectangles are in dialog units.

enum class ControlKind {
    PushButton,
    DefaultPushButton,
    Edit,
    DropDownList,
    RadioButton,
    Label,
    GroupBox,
    Icon,
    ComponentSite,
};

// What a control's style changes here. Text is left-aligned unless a style says otherwise; edits
// scroll their text sideways and lists scroll their items as Qt's widgets always do.
enum ControlStyle : unsigned {
    StyleNone = 0,
    StyleTabStop = 1u << 0,
    StyleBorder = 1u << 1,
    StyleReadOnly = 1u << 2,
    StyleAlignRight = 1u << 3,
    StyleAlignCenter = 1u << 4,
};

struct DialogUnitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ControlTemplate {
    int id = -1;
    ControlKind kind = ControlKind::Label;
    QString text;
    QStringList items;
    unsigned style = StyleNone;
    DialogUnitRect rect;
    // A label: the control it stands by in the form, which takes the label's text as the name a
    // screen reader gives it; 0 for none.
    int labelFor = 0;
};

struct DialogTemplate {
    int id = 0;
    QString caption;
    int width = 0;
    int height = 0;
    QString fontName;
    int pointSize = 8;
    std::vector<ControlTemplate> controls;
};

// The templates of the program, looked up by their identifier (IDD_...). An unknown
// identifier gives nullptr.
const DialogTemplate* FindDialogTemplate(int id);
