// Closing the console while a move is awaited. The window's close command stops the axis and
// reads it back before the port closes. No key closes it: Escape stops the move as STOP does,
// Enter disturbs nothing, during the wait and once the console is idle again.

#include "tests/console/FakeLineHarness.h"

#include "resources/resource.h"

#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

enum class Action { CloseCommand, Escape, Enter, EnterWithOkUnlocked };

QString Escaped(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

// Starts the move of the drive mode from the plus button, far enough that it outlasts the test.
void StartLongMove(FakeLineHarness& h, int mode)
{
    h.Click(mode);
    if (mode == IDC_RADIO_STEP)
        h.Type(IDC_EDIT_PULSE, QStringLiteral("200000"));
    else
        h.Controller().SetPosition(0, 200000);
    h.ClearLine();
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
}

// Runs action from inside the wait, once the moving axis has been polled `polls` times in all.
// The form is locked while the move is awaited, unless a port choice inside the wait has
// unlocked it since.
void InsideWait(FakeLineHarness& h, int polls, std::function<void()> action, bool locked = true)
{
    auto* poll = new QTimer(&h.Console());
    QObject::connect(poll, &QTimer::timeout, poll, [&h, poll, polls, action, locked] {
        if (h.Sent().count(QStringLiteral("%X\r")) < polls || !h.Controller().IsMoving(0)
            || (locked && h.Enabled(IDCANCEL)))
            return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start(20);
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestConsoleClose : public QObject
{
    Q_OBJECT

private slots:
    void closeCommandDuringMoveStopsFirst_data();
    void closeCommandDuringMoveStopsFirst();
    void dialogKeysDuringMove_data();
    void dialogKeysDuringMove();
};

void TestConsoleClose::closeCommandDuringMoveStopsFirst_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("step movement") << int(IDC_RADIO_STEP);
    QTest::newRow("origin return") << int(IDC_RADIO_ORIGIN);
}

void TestConsoleClose::closeCommandDuringMoveStopsFirst()
{
    QFETCH(int, mode);

    FakeLineHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    QString sentBeforeClose;
    InsideWait(h, 3, [&] {
        sentBeforeClose = h.Sent();
        console.close();
    });
    StartLongMove(h, mode);
    QTRY_VERIFY_WITH_TIMEOUT(console.IsEnded(), 10000);

    QCOMPARE(console.result(), int(IDCANCEL));
    QVERIFY(!h.Line().GetPortOpen());
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QVERIFY(!h.Controller().IsMoving(0));
    // The wait's polls until the close, then the stop, the status until the axis stands, the
    // position, and nothing after it.
    const QString sent = h.Sent();
    QVERIFY2(sent.startsWith(sentBeforeClose) && sentBeforeClose.endsWith(QStringLiteral("%X\r")),
             qPrintable(Escaped(sent)));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^E\r(%X\r)+\\?X\r$")).match(sent.mid(sentBeforeClose.size())).hasMatch(),
        qPrintable(Escaped(sent)));
    QCOMPARE(h.Status(), QStringLiteral("Stop"));
    QCOMPARE(h.Position(), QString::number(h.Controller().Position(0)));
    QCoreApplication::processEvents();
    QCOMPARE(h.Sent(), sent);
}

void TestConsoleClose::dialogKeysDuringMove_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Action>("action");
    QTest::newRow("step movement, Escape") << int(IDC_RADIO_STEP) << Action::Escape;
    QTest::newRow("step movement, Enter") << int(IDC_RADIO_STEP) << Action::Enter;
    QTest::newRow("step movement, Enter with OK unlocked by a port choice")
        << int(IDC_RADIO_STEP) << Action::EnterWithOkUnlocked;
    QTest::newRow("origin return, Escape") << int(IDC_RADIO_ORIGIN) << Action::Escape;
    QTest::newRow("origin return, Enter") << int(IDC_RADIO_ORIGIN) << Action::Enter;
}

// The keys go through the window to whichever widget has the focus, as the operator's do. The
// wait runs inside the release, so what happens meanwhile is seen from inside it.
void TestConsoleClose::dialogKeysDuringMove()
{
    QFETCH(int, mode);
    QFETCH(Action, action);

    FakeLineHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    QVERIFY(QTest::qWaitForWindowActive(&console));
    const Qt::Key key = action == Action::Escape ? Qt::Key_Escape : Qt::Key_Return;

    bool okEnabledAtKey = false;
    bool endedAfterKey = true;
    bool hiddenAfterKey = true;
    bool movingAfterKey = false;
    QString sentAfterKey;
    InsideWait(h, 3, [&] {
        if (action == Action::EnterWithOkUnlocked) {
            h.Choose(IDC_COMBO_COMMPORT, 0);
            h.Control(IDOK)->setFocus();
        }
        okEnabledAtKey = h.Enabled(IDOK);
        const int pollsAtKey = int(h.Sent().count(QStringLiteral("%X\r")));
        QTest::keyClick(console.windowHandle(), key);
        if (action != Action::Escape)
            QTest::keyClick(console.windowHandle(), key);
        if (action != Action::Enter) {
            // Escape stopped the axis as STOP does, from inside the wait; leaving the line stopped
            // its axis first. The wait ends at its next poll, and the console stays.
            endedAfterKey = console.IsEnded();
            hiddenAfterKey = !console.isVisible();
            movingAfterKey = h.Controller().IsMoving(0);
            sentAfterKey = h.Sent();
            return;
        }
        // The wait goes on polling the moving axis, and the console stays; STOP ends the move.
        InsideWait(h, pollsAtKey + 10, [&] {
            endedAfterKey = console.IsEnded();
            hiddenAfterKey = !console.isVisible();
            movingAfterKey = h.Controller().IsMoving(0);
            sentAfterKey = h.Sent();
            h.Click(IDC_BUTTON_STOP);
        });
    });
    StartLongMove(h, mode);

    QCOMPARE(okEnabledAtKey, action == Action::EnterWithOkUnlocked);
    QVERIFY(!endedAfterKey);
    QVERIFY(!hiddenAfterKey);
    QCOMPARE(movingAfterKey, action == Action::Enter);
    QVERIFY2(!sentAfterKey.isEmpty() && sentAfterKey.contains(QStringLiteral("E\r")) == (action != Action::Enter),
             qPrintable(Escaped(sentAfterKey)));
    QVERIFY(h.Line().GetPortOpen());
    QVERIFY(!h.Controller().IsMoving(0));
    QVERIFY(h.Enabled(IDCANCEL));
    QVERIFY(!console.IsTimerRunning(console.TimerId()));

    // Idle again, Escape is STOP and Enter checks nothing it could close: the console stays.
    h.ClearLine();
    QTest::keyClick(console.windowHandle(), key);
    QCoreApplication::processEvents();
    QVERIFY(!console.IsEnded());
    QVERIFY(console.isVisible());
    if (key == Qt::Key_Escape)
        QVERIFY2(QRegularExpression(QStringLiteral("^E\r(%X\r)+\\?X\r$")).match(h.Sent()).hasMatch(),
                 qPrintable(Escaped(h.Sent())));
    else
        QCOMPARE(h.Sent(), QString());
    QVERIFY(h.Line().GetPortOpen());
}

QTEST_MAIN(TestConsoleClose)
#include "tst_consoleclose.moc"
