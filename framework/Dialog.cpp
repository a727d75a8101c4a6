#include "framework/Dialog.h"

#include "framework/DataExchange.h"
#include "framework/Messages.h"
#include "resources/DialogTemplate.h"
#include "resources/resource.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimerEvent>

namespace {

// What the operator does to a dialog with the mouse and the keyboard.
bool IsOperatorInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

// The radio buttons of a dialog make one group. When its first button carries a tab stop, the
// group takes one place in the tab order, that button's, and the checked button holds it (the
// first while none is): Tab enters the group at the operator's choice, and the arrow keys move
// the choice inside the group. (Qt hands the stop to whichever button takes the focus as well.)
void CDialog::UpdateRadioTabStop()
{
    QRadioButton* holder = nullptr;
    if (m_radioGroupTabStop && !m_radios.isEmpty()) {
        holder = m_radios.first();
        for (QRadioButton* radio : qAsConst(m_radios)) {
            if (radio->isChecked())
                holder = radio;
        }
    }
    for (QRadioButton* radio : qAsConst(m_radios))
        radio->setFocusPolicy(radio == holder ? Qt::StrongFocus : Qt::ClickFocus);
}

void CSystemMenu::AppendMenu(unsigned flags, unsigned commandId, const QString& text)
{
    m_entries.push_back({flags, commandId, text});
}

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent)
{
    m_template = FindDialogTemplate(templateId);
    if (m_template)
        Build(*m_template);
}

CDialog::~CDialog() = default;

int CDialog::DoModal()
{
    if (!Initialise())
        return -1;
    return exec();
}

bool CDialog::Create()
{
    if (!Initialise())
        return false;
    show();
    return true;
}

bool CDialog::Initialise()
{
    if (!m_template)
        return false;
    m_ended = false;
    m_ready = false;
    m_openingDue = true;
    m_openingAsked = false;
    const bool defaultFocus = OnInitDialog();
    if (defaultFocus && !m_tabOrder.isEmpty()) {
        for (QWidget* widget : qAsConst(m_tabOrder)) {
            if (widget->isEnabled() && widget->focusPolicy() & Qt::TabFocus) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    return true;
}

void CDialog::CompleteOpening()
{
    if (!m_openingDue)
        return;
    m_openingDue = false;
    OnShown();
    m_ready = true;
}

void CDialog::EndDialog(int result)
{
    m_ended = true;
    m_openingDue = false;
    done(result);
}

QWidget* CDialog::GetDlgItem(int id) const
{
    return m_controls.value(id, nullptr);
}

bool CDialog::ReplaceDlgItem(int id, QWidget* replacement)
{
    QWidget* old = GetDlgItem(id);
    if (!old || !replacement)
        return false;
    replacement->setParent(this);
    replacement->installEventFilter(this);
    replacement->setGeometry(old->geometry());
    replacement->setFont(old->font());
    replacement->setFocusPolicy(old->focusPolicy());
    replacement->setEnabled(old->isEnabled());
    if (auto* oldButton = qobject_cast<QAbstractButton*>(old)) {
        if (auto* newButton = qobject_cast<QAbstractButton*>(replacement))
            newButton->setText(oldButton->text());
    }
    SetDlgCtrlID(replacement, id);
    for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == old)
            label->setBuddy(replacement);
    }
    replacement->stackUnder(old);
    const int tabIndex = m_tabOrder.indexOf(old);
    if (tabIndex >= 0) {
        m_tabOrder[tabIndex] = replacement;
        if (tabIndex > 0)
            QWidget::setTabOrder(m_tabOrder[tabIndex - 1], replacement);
        if (tabIndex + 1 < m_tabOrder.size())
            QWidget::setTabOrder(replacement, m_tabOrder[tabIndex + 1]);
    }
    m_controls.insert(id, replacement);
    replacement->setVisible(!old->isHidden());
    delete old;
    return true;
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enable);
}

bool CDialog::IsDlgItemEnabled(int id) const
{
    const QWidget* control = GetDlgItem(id);
    return control && control->isEnabled();
}

void CDialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* control = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // The refreshes of a move rewrite every field several times a second, mostly with what it
        // shows already, from its beginning: writing it again would only cost a repaint.
        if (edit->text() == text && edit->cursorPosition() == 0 && !edit->hasSelectedText())
            return;
        edit->setText(text);
        // A line edit leaves its cursor at the end of a new text and scrolls a long one to show
        // that end; a text written to a field is read from its beginning.
        edit->setCursorPosition(0);
        // The form keeps its template's geometry, so a read-only field can be narrower than its
        // text in this platform's font: its tooltip, which is also the description a screen
        // reader gives, holds the whole text.
        if (edit->isReadOnly())
            edit->setToolTip(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
}

QString CDialog::GetDlgItemText(int id) const
{
    QWidget* control = GetDlgItem(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* list = qobject_cast<QComboBox*>(control))
        return list->currentText();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return {};
}

void CDialog::CheckRadioButton(int firstId, int lastId, int checkId)
{
    const QScopedValueRollback<bool> checking(m_checkingRadios, true);
    for (int id = firstId; id <= lastId; ++id) {
        if (auto* radio = GetDlgItemAs<QRadioButton>(id)) {
            // Auto-exclusive radio buttons refuse to clear the checked one directly.
            radio->setAutoExclusive(false);
            radio->setChecked(id == checkId);
            radio->setAutoExclusive(true);
        }
    }
}

int CDialog::GetCheckedRadioButton(int firstId, int lastId) const
{
    for (int id = firstId; id <= lastId; ++id) {
        if (auto* radio = GetDlgItemAs<QRadioButton>(id); radio && radio->isChecked())
            return id;
    }
    return 0;
}

int CDialog::GetCurSel(int id) const
{
    auto* list = GetDlgItemAs<QComboBox>(id);
    return list ? list->currentIndex() : -1;
}

void CDialog::SetCurSel(int id, int index)
{
    if (auto* list = GetDlgItemAs<QComboBox>(id))
        list->setCurrentIndex(index);
}

bool CDialog::UpdateData(bool saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return !exchange.Failed();
}

bool CDialog::UpdateField(int id)
{
    CDataExchange exchange(this, true, id);
    DoDataExchange(&exchange);
    return !exchange.Failed();
}

void CDialog::ReportValidationFailure(const QString& message)
{
    for (QWidget* owner = this; owner; owner = owner->parentWidget()) {
        auto* dialog = qobject_cast<CDialog*>(owner);
        if (dialog && dialog->m_validationReporter) {
            dialog->m_validationReporter(this, message);
            return;
        }
    }
    ShowValidationBox(this, message);
}

void CDialog::ShowValidationBox(QWidget* dialog, const QString& message)
{
    // Titled with the name the program gives the application.
    QMessageBox::warning(dialog, QCoreApplication::applicationName(), message);
}

unsigned CDialog::SetTimer(unsigned id, std::chrono::milliseconds elapse)
{
    Timer& timer = m_timers[id];
    timer.period = elapse;
    timer.timer.start(int(elapse.count()), Qt::PreciseTimer, this);
    return id;
}

bool CDialog::KillTimer(unsigned id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    it->second.timer.stop();
    m_timers.erase(it);
    return true;
}

bool CDialog::IsTimerRunning(unsigned id) const
{
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second.timer.isActive();
}

std::chrono::milliseconds CDialog::TimerPeriod(unsigned id) const
{
    return IsTimerRunning(id) ? m_timers.at(id).period : std::chrono::milliseconds(0);
}

CSystemMenu* CDialog::GetSystemMenu(bool revert)
{
    if (revert)
        m_systemMenu = CSystemMenu();
    return &m_systemMenu;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

bool CDialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void CDialog::OnShown()
{
}

void CDialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnTimer(unsigned)
{
}

void CDialog::OnSysCommand(unsigned id, qintptr)
{
    if ((id & 0xFFF0) == SC_CLOSE)
        OnCancel();
}

void CDialog::OnClicked(int id)
{
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void CDialog::OnSelChange(int)
{
}

void CDialog::OnMessage(const CMessageEvent&)
{
}

bool CDialog::event(QEvent* event)
{
    if (event->type() == CMessageEvent::EventType()) {
        OnMessage(*static_cast<CMessageEvent*>(event));
        return true;
    }
    // The first paint draws the whole dialog, and the window system gets the picture on the way
    // out of it: the opening work is queued behind it.
    if (event->type() == QEvent::Paint && m_openingDue && !m_openingAsked) {
        m_openingAsked = true;
        QMetaObject::invokeMethod(this, &CDialog::CompleteOpening, Qt::QueuedConnection);
    }
    if (IsOperatorInput(*event))
        CompleteOpening();
    return QDialog::event(event);
}

bool CDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The opening work comes before whatever the operator does to the dialog's controls, even
    // when the operator is quicker than the window's first paint.
    if (m_openingDue && IsOperatorInput(*event) && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this)
        CompleteOpening();
    return QDialog::eventFilter(watched, event);
}

void CDialog::timerEvent(QTimerEvent* event)
{
    for (const auto& [id, timer] : m_timers) {
        if (timer.timer.timerId() == event->timerId()) {
            OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void CDialog::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    for (const CSystemMenu::Entry& entry : m_systemMenu.Entries()) {
        if (entry.flags & CSystemMenu::MF_SEPARATOR)
            menu.addSeparator();
        else
            menu.addAction(entry.text)->setData(entry.commandId);
    }
    if (menu.actions().isEmpty())
        return;
    if (QAction* chosen = menu.exec(event->globalPos()))
        OnSysCommand(chosen->data().toUInt(), 0);
}

void CDialog::accept()
{
    CompleteOpening();
    OnOK();
}

void CDialog::reject()
{
    CompleteOpening();
    // Escape and the window's close command both arrive here: the Close command of the window.
    OnSysCommand(SC_CLOSE, 0);
}
