// Position setting through the real console and its Input position dialog on the simulated
// controller: the value read and offered, the dialog's validation, what OK, Cancel, Escape and
// the close box send, and a read that fails.

#include "tests/console/ConsoleHarness.h"
#include "tests/selection/SelectionFixture.h"

#include "framework/DataExchange.h"
#include "framework/Dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <optional>

namespace {

// One thing the operator does in the dialog: optionally replace the field's text, then close or
// confirm. A step expected to be refused names the message it is refused with.
struct DialogStep {
    enum Action { Ok, Enter, Cancel, Escape, CloseBox };

    std::optional<QString> typed;
    Action action = Ok;
    QString refusal;
};

DialogStep Press(DialogStep::Action action, QString refusal = {})
{
    return {std::nullopt, action, std::move(refusal)};
}

DialogStep TypeAnd(const QString& text, DialogStep::Action action, QString refusal = {})
{
    return {text, action, std::move(refusal)};
}

// What the operator saw of the dialog, and after each step.
struct DialogVisit {
    struct AfterStep {
        QStringList reports;
        bool open = false;
        bool focusOnField = false;
        bool fieldSelected = false;
    };

    bool seen = false;
    QString title;
    bool modal = false;
    QString offered;
    bool focusOnFieldSelected = false;
    QString lineWhenShown;
    QString consoleStatusWhenShown;
    QList<AfterStep> steps;
    bool leftOpen = false;
};

// Answers the modal dialog from the event loop it runs: polls until it is the active modal
// widget, then takes the steps one after the other. Everything it sees is recorded and checked
// once the console's handler has returned.
class DialogAnswerer
{
public:
    DialogAnswerer(ConsoleHarness& h, QList<DialogStep> steps) : m_h(h), m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Poll(); });
        m_timer.start(10);
    }

    const DialogVisit& Visit() const { return m_visit; }

private:
    void Poll()
    {
        auto* dialog = qobject_cast<CDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        m_timer.stop();

        auto* field = dialog->GetDlgItemAs<QLineEdit>(IDC_EDIT_INPUT_POSITION);
        auto* ok = dialog->GetDlgItemAs<QPushButton>(IDOK);
        auto* cancel = dialog->GetDlgItemAs<QPushButton>(IDCANCEL);
        m_visit.seen = field && ok && cancel;
        if (!m_visit.seen)
            return;
        m_visit.title = dialog->windowTitle();
        m_visit.modal = dialog->isModal();
        m_visit.offered = field->text();
        m_visit.focusOnFieldSelected = dialog->focusWidget() == field && field->selectedText() == field->text();
        m_visit.lineWhenShown = m_h.Sent();
        m_visit.consoleStatusWhenShown = m_h.Status();

        for (const DialogStep& step : m_steps) {
            if (step.typed) {
                field->setFocus();
                field->selectAll();
                QTest::keyClick(field, Qt::Key_Backspace);
                QTest::keyClicks(field, *step.typed);
            }
            QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            switch (step.action) {
            case DialogStep::Ok:
                QTest::mouseClick(ok, Qt::LeftButton);
                break;
            case DialogStep::Enter:
                QTest::keyClick(focus, Qt::Key_Return);
                break;
            case DialogStep::Cancel:
                QTest::mouseClick(cancel, Qt::LeftButton);
                break;
            case DialogStep::Escape:
                QTest::keyClick(focus, Qt::Key_Escape);
                break;
            case DialogStep::CloseBox:
                dialog->close();
                break;
            }
            DialogVisit::AfterStep after;
            after.reports = m_h.TakeReports();
            after.open = dialog->isVisible();
            after.focusOnField = dialog->focusWidget() == field;
            after.fieldSelected = !field->text().isEmpty() && field->selectedText() == field->text();
            m_visit.steps << after;
            if (!after.open)
                return;
        }
        m_visit.leftOpen = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
    }

    ConsoleHarness& m_h;
    QList<DialogStep> m_steps;
    QTimer m_timer;
    DialogVisit m_visit;
};

} // namespace

Q_DECLARE_METATYPE(DialogStep)

class TestPositionSetting : public QObject
{
    Q_OBJECT

private slots:
    void throughTheDialog_data();
    void throughTheDialog();
};

void TestPositionSetting::throughTheDialog_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<qint64>("counter"); // the controller's counter when the button is clicked
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QList<DialogStep>>("steps");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("position"); // the console's position field afterwards
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("counterAfter");

    using S = DialogStep;
    const QString range = IntegerRangeMessage(-9999999, 9999999);
    const QString integer = IntegerRequiredMessage();
    const QString stop = QStringLiteral("Stop");
    const QString receiving = QStringLiteral("Commport character string receiving error");
    const QString readOnly = QStringLiteral("?X\r");

    QTest::newRow("OK with the value unchanged") << 0 << qint64(-120) << false << QList<S>{Press(S::Ok)} << "-120"
                                                 << "?X\rXSL120\r"
                                                 << "-120" << stop << qint64(-120);
    QTest::newRow("-250") << 0 << qint64(-120) << false << QList<S>{TypeAnd("-250", S::Ok)} << "-120"
                          << "?X\rXSL250\r"
                          << "-250" << stop << qint64(-250);
    QTest::newRow("0") << 0 << qint64(-120) << false << QList<S>{TypeAnd("0", S::Ok)} << "-120"
                       << "?X\rXS0\r"
                       << "0" << stop << qint64(0);
    QTest::newRow("upper bound") << 0 << qint64(-120) << false << QList<S>{TypeAnd("9999999", S::Ok)} << "-120"
                                 << "?X\rXS9999999\r"
                                 << "9999999" << stop << qint64(9999999);
    QTest::newRow("lower bound") << 0 << qint64(-120) << false << QList<S>{TypeAnd("-9999999", S::Ok)} << "-120"
                                 << "?X\rXSL9999999\r"
                                 << "-9999999" << stop << qint64(-9999999);
    QTest::newRow("ten million") << 0 << qint64(-120) << false
                                 << QList<S>{TypeAnd("10000000", S::Ok, range), Press(S::Cancel)} << "-120" << readOnly
                                 << "-120" << stop << qint64(-120);
    QTest::newRow("minus ten million") << 0 << qint64(-120) << false
                                       << QList<S>{TypeAnd("-10000000", S::Ok, range), Press(S::Cancel)} << "-120"
                                       << readOnly << "-120" << stop << qint64(-120);
    QTest::newRow("empty") << 0 << qint64(-120) << false << QList<S>{TypeAnd("", S::Ok, integer), Press(S::Cancel)}
                           << "-120" << readOnly << "-120" << stop << qint64(-120);
    QTest::newRow("letters") << 0 << qint64(-120) << false << QList<S>{TypeAnd("abc", S::Ok, integer), Press(S::Cancel)}
                             << "-120" << readOnly << "-120" << stop << qint64(-120);
    QTest::newRow("refused, then corrected")
        << 0 << qint64(-120) << false
        << QList<S>{TypeAnd("10000000", S::Ok, range), TypeAnd("1e3", S::Ok, integer), TypeAnd("42", S::Ok)} << "-120"
        << "?X\rXS42\r"
        << "42" << stop << qint64(42);
    QTest::newRow("Enter confirms") << 0 << qint64(-120) << false << QList<S>{TypeAnd("31", S::Enter)} << "-120"
                                    << "?X\rXS31\r"
                                    << "31" << stop << qint64(31);
    QTest::newRow("Cancel") << 0 << qint64(-120) << false << QList<S>{TypeAnd("555", S::Cancel)} << "-120" << readOnly
                            << "-120" << stop << qint64(-120);
    QTest::newRow("Escape") << 0 << qint64(-120) << false << QList<S>{TypeAnd("555", S::Escape)} << "-120" << readOnly
                            << "-120" << stop << qint64(-120);
    QTest::newRow("close box") << 0 << qint64(-120) << false << QList<S>{TypeAnd("555", S::CloseBox)} << "-120"
                               << readOnly << "-120" << stop << qint64(-120);
    // The console shows the position just read, whatever the dialog's end.
    QTest::newRow("Cancel after the counter moved")
        << 0 << qint64(880) << false << QList<S>{Press(S::Cancel)} << "880" << readOnly << "880" << stop << qint64(880);
    // A position that was not read is not offered; the console keeps the one read before, no
    // longer current.
    QTest::newRow("read fails, Cancel") << 0 << qint64(-120) << true << QList<S>{Press(S::Cancel)} << "" << readOnly
                                        << "-120" << receiving << qint64(-120);
    // The missed reply took the link down, so the confirmation sends nothing, and the console
    // shows what it read before, not what was entered.
    QTest::newRow("read fails, OK") << 0 << qint64(-120) << true << QList<S>{TypeAnd("300", S::Ok)} << "" << readOnly
                                    << "-120" << receiving << qint64(-120);
    QTest::newRow("read outside the range, corrected")
        << 0 << qint64(12345678) << false << QList<S>{Press(S::Ok, range), TypeAnd("9999999", S::Ok)} << "12345678"
        << "?X\rXS9999999\r"
        << "9999999" << stop << qint64(9999999);
    QTest::newRow("read outside the range, cancelled")
        << 0 << qint64(-12345678) << false << QList<S>{Press(S::Ok, range), Press(S::Cancel)} << "-12345678" << readOnly
        << "-12345678" << stop << qint64(-12345678);
    QTest::newRow("axis Y") << 1 << qint64(64) << false << QList<S>{TypeAnd("-7", S::Ok)} << "64"
                            << "?Y\rYSL7\r"
                            << "-7" << stop << qint64(-7);
}

// The button reads the position of the selected axis, offers it in the modal dialog with the
// focus on OK, and only a confirmed value within the range is written back and shown.
void TestPositionSetting::throughTheDialog()
{
    QFETCH(int, axis);
    QFETCH(qint64, counter);
    QFETCH(bool, readFails);
    QFETCH(QList<DialogStep>, steps);
    QFETCH(QString, offered);
    QFETCH(QString, line);
    QFETCH(QString, position);
    QFETCH(QString, status);
    QFETCH(qint64, counterAfter);

    ConsoleHarness h;
    h.Sim().SetPosition(0, -120);
    h.Sim().SetPosition(1, -120);
    QVERIFY(h.Start());
    if (axis != 0)
        h.Choose(IDC_COMBO_AXIS, axis);
    QCOMPARE(h.Position(), QStringLiteral("-120"));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    h.Sim().SetPosition(axis, counter);

    ScaledSecondClock clock;
    if (readFails) {
        h.Console().UseClock(&clock);
        h.Sim().Faults().SetNoReply(true);
    }
    h.ClearLine();
    clock.Restart();
    DialogAnswerer answerer(h, steps);
    h.Click(IDC_BUTTON_POSITION_SETTING);
    h.Console().UseClock(nullptr);

    const DialogVisit& visit = answerer.Visit();
    QVERIFY(visit.seen);
    QCOMPARE(visit.title, QStringLiteral("Input position"));
    QVERIFY(visit.modal);
    QCOMPARE(visit.lineWhenShown, line.left(line.indexOf(u'\r') + 1));
    QCOMPARE(visit.offered, offered);
    QVERIFY(visit.focusOnFieldSelected);
    QCOMPARE(visit.consoleStatusWhenShown, status);

    QCOMPARE(visit.steps.size(), steps.size());
    for (int i = 0; i < steps.size(); ++i) {
        const DialogVisit::AfterStep& after = visit.steps[i];
        if (steps[i].refusal.isEmpty()) {
            QVERIFY2(after.reports.isEmpty(), qPrintable(after.reports.join(u'|')));
            QVERIFY(!after.open);
        } else {
            QCOMPARE(after.reports, QStringList{steps[i].refusal});
            QVERIFY(after.open);
            QVERIFY(after.focusOnField);
            if (steps[i].typed.value_or(offered) != QString())
                QVERIFY(after.fieldSelected);
        }
    }
    QVERIFY(!visit.leftOpen);

    QCOMPARE(h.Position(), position);
    QCOMPARE(h.Console().Position().IsCurrent(), !readFails);
    QCOMPARE(h.Status(), status);
    // The set-position command awaits no reply, so its last bytes may still be on their way; a
    // refresh behind it is answered only once everything before it has reached the controller.
    if (h.Console().IsLinkOk()) {
        h.Choose(IDC_COMBO_AXIS, axis);
        const QString letter = axis == 0 ? QStringLiteral("X") : QStringLiteral("Y");
        QCOMPARE(h.Sent(), line + QStringLiteral("%1\r%%1\r?%1\r").arg(letter));
    } else {
        QTRY_COMPARE(h.Sent(), line);
    }
    QCOMPARE(h.Sim().Position(axis), counterAfter);
    QVERIFY(h.Reports().isEmpty());
    // The console is usable again once the dialog has closed.
    QVERIFY(h.Enabled(IDC_BUTTON_POSITION_SETTING));
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestPositionSetting)
#include "tst_positionsetting.moc"
