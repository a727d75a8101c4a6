#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QMap>
#include <QString>
#include <QVector>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

class CDataExchange;
class CMessageEvent;
struct ControlTemplate;
struct DialogTemplate;
class QContextMenuEvent;
class QRadioButton;

// The system-menu entries a dialog adds. Window systems that offer no way to extend the title
// bar's menu (X11, Wayland) show these entries in the dialog's context menu instead; choosing one
// reaches OnSysCommand with its command identifier.
class CSystemMenu
{
public:
    static constexpr unsigned MF_STRING = 0x0000;
    static constexpr unsigned MF_SEPARATOR = 0x0800;

    struct Entry {
        unsigned flags = MF_STRING;
        unsigned commandId = 0;
        QString text;
    };

    void AppendMenu(unsigned flags, unsigned commandId = 0, const QString& text = {});
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// A dialog built from a template of resources/: one widget per control, placed by converting
// dialog units with the dialog font's average character size, with the tab order of the
// template. Controls are reached by their identifier. Clicks, list selection changes, posted
// messages and timer ticks reach the virtual handlers below.
class CDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr unsigned SC_CLOSE = 0xF060;

    explicit CDialog(int templateId, QWidget* parent = nullptr);
    ~CDialog() override;

    // Initialises the dialog (OnInitDialog) and runs it modally; returns the result of
    // EndDialog, IDOK or IDCANCEL, or -1 when the template does not exist.
    int DoModal();
    // Initialises the dialog and shows it without a modal loop of its own (tests, embedding);
    // OnShown follows from the caller's event loop.
    bool Create();
    void EndDialog(int result);
    // True once EndDialog has run; the dialog's work is over.
    bool IsEnded() const { return m_ended; }
    // True once OnShown has run: the dialog stands on the screen and its opening work is done.
    bool IsReady() const { return m_ready; }

    QWidget* GetDlgItem(int id) const;
    template <class Widget>
    Widget* GetDlgItemAs(int id) const
    {
        return qobject_cast<Widget*>(GetDlgItem(id));
    }

    // Puts another widget in the place of control id: same geometry, text, enabled state, focus
    // policy, place in the tab order and label. The dialog takes ownership of neither widget's
    // lifetime beyond Qt's parent rule; the replaced widget is deleted. False for an unknown id.
    bool ReplaceDlgItem(int id, QWidget* replacement);

    void EnableDlgItem(int id, bool enable);
    bool IsDlgItemEnabled(int id) const;
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    // Checks checkId and clears the other buttons, without a notification.
    void CheckRadioButton(int firstId, int lastId, int checkId);
    // The identifier of the checked radio button among firstId..lastId, 0 when none is checked.
    int GetCheckedRadioButton(int firstId, int lastId) const;
    // Selection of a drop-down list: the index, -1 when nothing is selected.
    int GetCurSel(int id) const;
    void SetCurSel(int id, int index);

    // Exchanges every field with its control: true reads the controls and validates, stopping
    // at the first failure (reported, focus on the control, false); false writes the controls.
    bool UpdateData(bool saveAndValidate = true);
    // Reads and validates control id alone, as UpdateData(true) does it among the others: on a
    // failure the same report and focus, and false.
    bool UpdateField(int id);

    // Where this dialog, and the dialogs it owns, report a validation failure: by default a modal
    // warning box. A test replaces it so that it can answer without a modal loop; an empty
    // function restores the box.
    using ValidationReporter = std::function<void(QWidget* dialog, const QString& message)>;
    void SetValidationReporter(ValidationReporter reporter) { m_validationReporter = std::move(reporter); }
    void ReportValidationFailure(const QString& message);
    // The default report: a modal warning box over the dialog.
    static void ShowValidationBox(QWidget* dialog, const QString& message);

    // One timer per identifier: starting it again restarts it with the new period. Ticks reach
    // OnTimer and never pile up: a tick that falls due while the thread is busy is delivered once.
    unsigned SetTimer(unsigned id, std::chrono::milliseconds elapse);
    bool KillTimer(unsigned id);
    bool IsTimerRunning(unsigned id) const;
    // The period the running timer of that identifier was started with; zero when none runs.
    std::chrono::milliseconds TimerPeriod(unsigned id) const;

    CSystemMenu* GetSystemMenu(bool revert);

    // The dialog font's average character width and height, in pixels, and a rectangle in dialog
    // units converted to pixels.
    QSize BaseUnits() const { return m_baseUnits; }
    QRect MapDialogRect(int x, int y, int width, int height) const;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual bool OnInitDialog();
    // The opening work that follows the initialisation once the operator can see the dialog
    // (work that may keep the thread busy for seconds, such as a first exchange on a line). It
    // runs once, from the event loop, after the window's first paint; the operator's mouse or keys
    // on the dialog, or its closing, should they come sooner, have it run first. The default does
    // nothing.
    virtual void OnShown();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnTimer(unsigned id);
    virtual void OnSysCommand(unsigned id, qintptr lParam);
    // A click of push button or radio button id, or radio button id checked by other means than
    // a click and CheckRadioButton. IDOK and IDCANCEL go to OnOK and OnCancel.
    virtual void OnClicked(int id);
    // The selection of drop-down list id was changed by the operator (not by SetCurSel).
    virtual void OnSelChange(int id);
    // A message posted to the dialog (PostMessage).
    virtual void OnMessage(const CMessageEvent& message);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void accept() override;
    void reject() override;

private:
    void Build(const DialogTemplate& dialogTemplate);
    QWidget* BuildControl(const ControlTemplate& control);
    QWidget* BuildPushButton(const ControlTemplate& control);
    QWidget* BuildRadioButton(const ControlTemplate& control);
    QWidget* BuildEdit(const ControlTemplate& control);
    QWidget* BuildDropDownList(const ControlTemplate& control);
    QWidget* BuildLabel(const ControlTemplate& control);
    QWidget* BuildIcon();
    static void SetFocusPolicy(QWidget& widget, bool tabStop);
    void WidenClippedCaptions();
    void UpdateRadioTabStop();
    bool Initialise();
    void CompleteOpening();

    const DialogTemplate* m_template = nullptr;
    QSize m_baseUnits;
    QMap<int, QWidget*> m_controls;
    QVector<QWidget*> m_tabOrder;
    QVector<QRadioButton*> m_radios;
    bool m_radioGroupTabStop = false;
    bool m_checkingRadios = false;
    struct Timer {
        QBasicTimer timer;
        std::chrono::milliseconds period{0};
    };
    std::map<unsigned, Timer> m_timers;
    CSystemMenu m_systemMenu;
    bool m_ended = false;
    // OnShown is due (from the initialisation until it has run, or until the dialog ended), and
    // the window's first paint has asked for it.
    bool m_openingDue = false;
    bool m_openingAsked = false;
    bool m_ready = false;
    ValidationReporter m_validationReporter;
};
