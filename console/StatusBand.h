#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// The whole status text, under the status field, in as many lines as it needs: the form keeps
// its layout, and the field is narrower than the longest texts. It shows when the field cannot
// show the text whole, and always for a text that sends the operator to the machine or to the
// cable, which stands out with a warning icon and its colour (the field's text takes the colour
// too). The words stay as they are: a screen reader reads the field's text and description.
class CStatusBand : public QWidget
{
    Q_OBJECT

public:
    // Follows the field's text from now on; the band lies in rect, in the field's window.
    CStatusBand(QLineEdit* field, const QRect& rect);

    // Whether the text shows whole in the field, with its font, frame and margins.
    static bool FitsInField(const QLineEdit& field, const QString& text);
    QLabel* TextLabel() const { return m_text; }
    QLabel* IconLabel() const { return m_icon; }

private:
    void Follow(const QString& text);

    QLineEdit* m_field;
    QLabel* m_icon;
    QLabel* m_text;
    QPalette m_fieldPalette;
};
