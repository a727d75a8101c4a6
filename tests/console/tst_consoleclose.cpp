// Closing the console while a move is awaited: the wait ends, the refresh timer stops, the port
// is closed, and nothing more is sent.

#include "tests/console/ConsoleHarness.h"

#include "resources/resource.h"

#include <QCloseEvent>
#include <QTimer>
#include <QtTest>

class TestConsoleClose : public QObject
{
    Q_OBJECT

private slots:
    void closingDuringMoveEndsTheWait_data();
    void closingDuringMoveEndsTheWait();
};

void TestConsoleClose::closingDuringMoveEndsTheWait_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("window close command") << "close";
    QTest::newRow("escape") << "escape";
}

void TestConsoleClose::closingDuringMoveEndsTheWait()
{
    QFETCH(QString, how);

    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Click(IDC_RADIO_STEP);
    h.Type(IDC_EDIT_PULSE, QStringLiteral("200000"));

    bool closedInsideWait = false;
    QTimer::singleShot(400, &console, [&] {
        closedInsideWait = h.Sim().IsMoving(0) && !h.Enabled(IDCANCEL);
        if (how == QLatin1String("close"))
            console.close();
        else
            QTest::keyClick(&console, Qt::Key_Escape);
    });
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(console.IsEnded(), 10000);

    QVERIFY(closedInsideWait);
    QCOMPARE(console.result(), int(IDCANCEL));
    QVERIFY(!console.Comm().GetPortOpen());
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    const QString sent = h.Sent();
    QVERIFY2(sent.endsWith(QStringLiteral("%X\r")) || sent.endsWith(QStringLiteral("?X\r")), qPrintable(sent));
    h.ClearLine();
    QTest::qWait(400);
    QCOMPARE(h.Sent(), QString());
}

QTEST_MAIN(TestConsoleClose)
#include "tst_consoleclose.moc"
