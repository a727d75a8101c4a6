// A jog button that loses the mouse while held reports its release as if the operator had let
// go. On the console that means: a press refused by validation is followed by its release after
// the message, never nested inside it; and a continuous jog held while the console closes is
// stopped before the line is closed.

#include "tests/console/ConsoleHarness.h"

#include "framework/DataExchange.h"
#include "resources/resource.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

class TestJogMends : public QObject
{
    Q_OBJECT

private slots:
    void refusedPressThenRelease_data();
    void refusedPressThenRelease();
    void closingWithContinuousJogHeldStopsFirst();
};

void TestJogMends::refusedPressThenRelease_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QString>("sent");
    QTest::newRow("continuous: the release stops") << int(IDC_RADIO_CONTINUOUS) << 1 << "E\r%X\r?X\r";
    QTest::newRow("step: the release validates again") << int(IDC_RADIO_STEP) << 2 << "";
    QTest::newRow("origin: the release validates again") << int(IDC_RADIO_ORIGIN) << 2 << "";
}

void TestJogMends::refusedPressThenRelease()
{
    QFETCH(int, mode);
    QFETCH(int, reports);
    QFETCH(QString, sent);

    ConsoleHarness h;
    QVERIFY(h.Start());
    h.Click(mode);
    h.Type(IDC_EDIT_DRIVING_SPEED, QStringLiteral("0"));
    h.ClearLine();

    // A real modal message box, answered after a while, as an operator would.
    int open = 0;
    int deepest = 0;
    int shown = 0;
    SetValidationReporter([&](QWidget* parent, const QString& message) {
        ++shown;
        deepest = qMax(deepest, ++open);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("KorvoRS232CControl"), message, QMessageBox::Ok, parent);
        QTimer::singleShot(150, &box, &QMessageBox::accept);
        box.exec();
        --open;
    });
    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_COMPARE_WITH_TIMEOUT(shown, reports, 5000);
    QTest::qWait(300);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTest::qWait(300);
    SetValidationReporter({});

    QCOMPARE(shown, reports);
    QCOMPARE(deepest, 1);
    QCOMPARE(h.Sent(), sent);
}

// The window's close command while the mouse holds a jog button. (Escape does not close: a held
// push button takes it to show itself released, as every Qt button does.)
void TestJogMends::closingWithContinuousJogHeldStopsFirst()
{
    ConsoleHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.PressJog(IDC_BUTTON_MINUS);
    QTRY_VERIFY(h.Sim().IsMoving(0));
    console.close();

    QVERIFY(console.IsEnded());
    QVERIFY(!console.Comm().GetPortOpen());
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QVERIFY(!h.Sim().IsMoving(0));
    QVERIFY2(h.Sent().startsWith(QStringLiteral("XP9999999L100R200F2000DG\r")), qPrintable(h.Sent()));
    // Stopped and read back while the line was open: E, status until stopped, the position.
    QVERIFY2(QRegularExpression(QStringLiteral("E\r(%X\r)+\\?X\r$")).match(h.Sent()).hasMatch(), qPrintable(h.Sent()));

    // The operator letting go afterwards reaches nobody.
    h.ReleaseJog(IDC_BUTTON_MINUS);
    QTest::qWait(100);
    QVERIFY(h.Sent().endsWith(QStringLiteral("?X\r")));
}

QTEST_MAIN(TestJogMends)
#include "tst_jogmends.moc"
