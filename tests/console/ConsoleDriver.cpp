/*
 * Drives the real dialog with Qt's simulated mouse and keyboard events and reads its controls back
 * by resource id. The lookups and input methods dereference m_console, so CreateConsole() has to
 * come first. Validation messages gather in m_reports until TakeReports() hands them over and
 * empties the list.
 */
#include "tests/console/ConsoleDriver.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

ConsoleDriver::ConsoleDriver() = default;

ConsoleDriver::~ConsoleDriver() = default;

bool ConsoleDriver::CreateConsole(const std::function<void(CKorvoRS232CControlDlg&)>& attachLine)
{
    // The reporter and the line are both in place before Create() runs, so the dialog initialises
    // with them already given.
    m_console = std::make_unique<CKorvoRS232CControlDlg>();
    m_console->SetValidationReporter([this](QWidget*, const QString& message) { m_reports << message; });
    attachLine(*m_console);
    return m_console->Create();
}

bool ConsoleDriver::AwaitOpeningRefresh()
{
    // A controller that does not answer keeps the opening refresh for three acknowledgement
    // windows; the suite's time-out catches one that never ends.
    constexpr int kOpeningPatienceMs = 60000;
    // qWaitFor() keeps processing events between looks at IsReady(), so the console's own work
    // goes on during the wait; it returns early once ready, or false at the time-out.
    return QTest::qWaitFor([this] { return m_console->IsReady(); }, kOpeningPatienceMs);
}

QWidget* ConsoleDriver::Control(int id) const
{
    return m_console->GetDlgItem(id);
}

QString ConsoleDriver::Text(int id) const
{
    return m_console->GetDlgItemText(id);
}

QString ConsoleDriver::Status() const
{
    return Text(IDC_EDIT_STATUS);
}

QString ConsoleDriver::Position() const
{
    return Text(IDC_EDIT_POSITION);
}

QString ConsoleDriver::PositionStanding() const
{
    const QWidget* field = Control(IDC_EDIT_POSITION);
    const bool current = field->toolTip().startsWith(QStringLiteral("Read from the controller"));
    // Italics must be the opposite of current: a current number in italics (true == true) and an
    // old one upright (false == false) both give the empty result.
    if (field->accessibleDescription() != field->toolTip() || field->font().italic() == current)
        return {};
    QString standing = field->toolTip();
    // A time such as 09:41:07 becomes hh:mm:ss, so the text compares equal whenever the test runs.
    return standing.replace(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d")), QStringLiteral("hh:mm:ss"));
}

bool ConsoleDriver::Enabled(int id) const
{
    return m_console->IsDlgItemEnabled(id);
}

void ConsoleDriver::Type(int id, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(Control(id));
    Q_ASSERT(edit);
    // With everything selected, one Backspace empties the field, so the typed text replaces the
    // old instead of joining it; an empty text just clears the field.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void ConsoleDriver::Click(int id)
{
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    Q_ASSERT(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void ConsoleDriver::Choose(int listId, int index)
{
    auto* list = qobject_cast<QComboBox*>(Control(listId));
    Q_ASSERT(list && index >= 0 && index < list->count());
    // What the list's popup does when the operator picks an item.
    list->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice. Emitting it
    // last lets a slot that reads the current index find the new one.
    emit list->activated(index);
}

static QPoint CentreInWindow(QWidget* control)
{
    return control->mapTo(control->window(), control->rect().center());
}

void ConsoleDriver::PressJog(int id)
{
    // The event goes to the window, not the widget, so Qt itself finds the control under the
    // point; hence the window coordinates.
    QTest::mousePress(m_console->windowHandle(), Qt::LeftButton, {}, CentreInWindow(Control(id)));
}

void ConsoleDriver::ReleaseJog(int id, QPoint windowPos)
{
    // (-1, -1) is the default and stands for the control's centre; another point lets the button
    // be released with the mouse elsewhere.
    const QPoint at = windowPos == QPoint(-1, -1) ? CentreInWindow(Control(id)) : windowPos;
    QTest::mouseRelease(m_console->windowHandle(), Qt::LeftButton, {}, at);
}

QStringList ConsoleDriver::TakeReports()
{
    QStringList reports = m_reports;
    m_reports.clear();
    return reports;
}
