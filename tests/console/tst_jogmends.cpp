// A jog button that loses the mouse while held, without the operator letting go, cancels its
// hold. On the console that means: a continuous jog stops, a step move or an origin return never
// starts, and the real release that may follow does nothing; a press refused by validation is
// followed by the end of its hold after the message, never nested inside it; and a continuous
// jog held while the console closes is stopped before the line is closed.

#include "tests/console/FakeLineHarness.h"

#include "framework/DataExchange.h"
#include "framework/Messages.h"
#include "resources/resource.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

namespace {

enum class LostHold {
    Disabled,
    Hidden,
    Popup,
    WindowClosed,
    Minimised,
    ModalDialog,
    OtherWindow,
    FocusMovesOn,
    ModeClicked
};

// The drive mode a click on the next drive-mode button selects.
int NextMode(int mode)
{
    return mode == IDC_RADIO_ORIGIN ? IDC_RADIO_CONTINUOUS : mode + 1;
}

// What the console does with the messages posted to it so far.
void DeliverPostedMessages(FakeLineHarness& h)
{
    QCoreApplication::sendPostedEvents(&h.Console(), CMessageEvent::EventType());
}

QAbstractButton* JogButton(FakeLineHarness& h, int id)
{
    return qobject_cast<QAbstractButton*>(h.Control(id));
}

bool StopsAndReadsBack(const QString& sent, bool afterJogCommand)
{
    const QString prefix = afterJogCommand ? QStringLiteral("XP9999999L100R200F2000UG\r(%X\r\\?X\r)*") : QString();
    return QRegularExpression(QStringLiteral("^%1E\r(%X\r)+\\?X\r$").arg(prefix)).match(sent).hasMatch();
}

QString Escaped(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

} // namespace

Q_DECLARE_METATYPE(LostHold)

class TestJogMends : public QObject
{
    Q_OBJECT

private slots:
    void lostHoldInEveryDriveMode_data();
    void lostHoldInEveryDriveMode();
    void refusedPressThenEndOfHold_data();
    void refusedPressThenEndOfHold();
    void closingWithContinuousJogHeldStopsFirst();
    void lineGuardFollowsTheJog();
};

void TestJogMends::lostHoldInEveryDriveMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<LostHold>("loss");

    const QList<std::pair<const char*, LostHold>> losses{
        {"disabled while held", LostHold::Disabled},
        {"hidden while held", LostHold::Hidden},
        {"a popup takes the mouse", LostHold::Popup},
        {"the window is closed while held", LostHold::WindowClosed},
        {"the window is minimised while held", LostHold::Minimised},
        {"a modal dialog opens while held", LostHold::ModalDialog},
        {"another window is activated while held", LostHold::OtherWindow},
        {"focus moves to another control while held", LostHold::FocusMovesOn},
        {"the next drive mode is clicked while held", LostHold::ModeClicked},
    };
    const QList<std::pair<const char*, int>> modes{
        {"continuous", IDC_RADIO_CONTINUOUS}, {"step", IDC_RADIO_STEP}, {"origin", IDC_RADIO_ORIGIN}};
    for (const auto& [modeName, mode] : modes) {
        for (const auto& [lossName, loss] : losses)
            QTest::addRow("%s: %s", modeName, lossName) << mode << loss;
    }
}

// The exact line after the hold is lost, after the real release that follows, and after the
// next press and release.
void TestJogMends::lostHoldInEveryDriveMode()
{
    QFETCH(int, mode);
    QFETCH(LostHold, loss);

    FakeLineHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.Click(mode);
    QVERIFY(QTest::qWaitForWindowActive(&console));
    h.ClearLine();

    h.PressJog(IDC_BUTTON_PLUS);
    DeliverPostedMessages(h);
    if (mode == IDC_RADIO_CONTINUOUS)
        QTRY_VERIFY_WITH_TIMEOUT(h.Controller().IsMoving(0), 10000);
    else
        QCOMPARE(h.Sent(), QString());

    QMenu popup;
    popup.addAction(QStringLiteral("Item"));
    QDialog modal(&console);
    modal.setModal(true);
    QWidget otherWindow;
    otherWindow.resize(120, 80);
    int modeAtLoss = mode;

    switch (loss) {
    case LostHold::Disabled:
        console.EnableDlgItem(IDC_BUTTON_PLUS, false);
        break;
    case LostHold::Hidden:
        h.Control(IDC_BUTTON_PLUS)->hide();
        break;
    case LostHold::Popup:
        popup.popup(console.mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        break;
    case LostHold::WindowClosed:
        console.close();
        break;
    case LostHold::Minimised:
        console.showMinimized();
        break;
    case LostHold::ModalDialog:
        modal.show();
        QVERIFY(QTest::qWaitForWindowActive(&modal));
        break;
    case LostHold::OtherWindow:
        otherWindow.show();
        otherWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
        break;
    case LostHold::FocusMovesOn:
        h.Control(IDC_EDIT_INITIAL_SPEED)->setFocus();
        break;
    case LostHold::ModeClicked:
        modeAtLoss = NextMode(mode);
        h.Click(modeAtLoss);
        break;
    }
    // The button shows itself released as it reports the end of its hold.
    if (loss != LostHold::WindowClosed)
        QTRY_VERIFY_WITH_TIMEOUT(!JogButton(h, IDC_BUTTON_PLUS)->isDown(), 10000);
    DeliverPostedMessages(h);

    // A continuous jog stops and is read back, whatever the mode has become; in continuous
    // movement the end of a hold always stops, as a release does. Nothing else goes out.
    const bool stops = mode == IDC_RADIO_CONTINUOUS || modeAtLoss == IDC_RADIO_CONTINUOUS;
    const QString afterLoss = h.Sent();
    if (stops)
        QVERIFY2(StopsAndReadsBack(afterLoss, mode == IDC_RADIO_CONTINUOUS), qPrintable(Escaped(afterLoss)));
    else
        QCOMPARE(afterLoss, QString());
    QVERIFY(!h.Controller().IsMoving(0));
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QCOMPARE(console.IsEnded(), loss == LostHold::WindowClosed);

    switch (loss) {
    case LostHold::Disabled:
        console.EnableDlgItem(IDC_BUTTON_PLUS, true);
        break;
    case LostHold::Hidden:
        h.Control(IDC_BUTTON_PLUS)->show();
        break;
    case LostHold::Popup:
        popup.close();
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 10000);
        break;
    case LostHold::WindowClosed:
        break;
    case LostHold::Minimised:
        console.showNormal();
        console.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&console));
        break;
    case LostHold::ModalDialog:
        modal.close();
        console.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&console));
        break;
    case LostHold::OtherWindow:
        otherWindow.close();
        console.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&console));
        break;
    case LostHold::FocusMovesOn:
    case LostHold::ModeClicked:
        break;
    }

    // The operator lets go at last: the hold is over already.
    h.ReleaseJog(IDC_BUTTON_PLUS);
    DeliverPostedMessages(h);
    QCOMPARE(h.Sent(), afterLoss);
    QVERIFY(!h.Controller().IsMoving(0));
    QCOMPARE(h.TakeReports(), QStringList());
    if (loss == LostHold::WindowClosed)
        return;
    for (int control : kOperatingControls)
        QVERIFY2(h.Enabled(control), qPrintable(QString::number(control)));

    // Held and let go again, the button drives the axis as the mode at release says; STOP cuts a
    // move short once the wait has polled it.
    h.ClearLine();
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, &console, [&] {
        if (!h.Sent().contains(QStringLiteral("G\r%X\r")) && !h.Sent().contains(QStringLiteral("O\r%X\r")))
            return;
        stopper.stop();
        h.Click(IDC_BUTTON_STOP);
    });
    if (modeAtLoss != IDC_RADIO_CONTINUOUS)
        stopper.start(10);
    h.PressJog(IDC_BUTTON_PLUS);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY_WITH_TIMEOUT(h.Sent().endsWith(QStringLiteral("?X\r")), 20000);
    const QString next = h.Sent();
    switch (modeAtLoss) {
    case IDC_RADIO_CONTINUOUS:
        QVERIFY2(StopsAndReadsBack(next, true), qPrintable(Escaped(next)));
        break;
    case IDC_RADIO_STEP:
        QVERIFY2(next.startsWith(QStringLiteral("XP100L100R200F2000UG\r%X\r")), qPrintable(Escaped(next)));
        break;
    case IDC_RADIO_ORIGIN:
        QVERIFY2(next.startsWith(QStringLiteral("XL100R200F2000\rXO\r%X\r")), qPrintable(Escaped(next)));
        break;
    }
}

void TestJogMends::refusedPressThenEndOfHold_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("sent");
    QTest::newRow("continuous: the end of the hold stops") << int(IDC_RADIO_CONTINUOUS) << "E\r%X\r?X\r";
    QTest::newRow("step: the box took the hold, nothing starts") << int(IDC_RADIO_STEP) << "";
    QTest::newRow("origin: the box took the hold, nothing starts") << int(IDC_RADIO_ORIGIN) << "";
}

// The message box of a refused press takes the mouse from the held button: the hold ends there,
// and is handled once the press is done with, never inside the box.
void TestJogMends::refusedPressThenEndOfHold()
{
    QFETCH(int, mode);
    QFETCH(QString, sent);

    FakeLineHarness h;
    QVERIFY(h.Start());
    h.Click(mode);
    h.Type(IDC_EDIT_DRIVING_SPEED, QStringLiteral("0"));
    h.ClearLine();

    // A real modal message box, answered once the hold it took has been reported.
    int open = 0;
    int deepest = 0;
    int shown = 0;
    h.Console().SetValidationReporter([&](QWidget* parent, const QString& message) {
        ++shown;
        deepest = qMax(deepest, ++open);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("KorvoRS232CControl"), message, QMessageBox::Ok, parent);
        QTimer::singleShot(0, &box, [&box] {
            QVERIFY(QTest::qWaitForWindowActive(&box));
            box.accept();
        });
        box.exec();
        --open;
    });
    h.PressJog(IDC_BUTTON_PLUS);
    QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(open, 0, 5000);
    DeliverPostedMessages(h);
    h.ReleaseJog(IDC_BUTTON_PLUS);
    DeliverPostedMessages(h);

    QCOMPARE(shown, 1);
    QCOMPARE(deepest, 1);
    QCOMPARE(h.Sent(), sent);
}

// The window's close command while the mouse holds a jog button. (Escape does not close: a held
// jog button takes it, as any other key, for the end of its hold.)
void TestJogMends::closingWithContinuousJogHeldStopsFirst()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    CKorvoRS232CControlDlg& console = h.Console();
    h.ClearLine();
    h.PressJog(IDC_BUTTON_MINUS);
    QTRY_VERIFY(h.Controller().IsMoving(0));
    console.close();

    QVERIFY(console.IsEnded());
    QVERIFY(!h.Line().GetPortOpen());
    QVERIFY(!console.IsTimerRunning(console.TimerId()));
    QVERIFY(!h.Controller().IsMoving(0));
    QVERIFY2(h.Sent().startsWith(QStringLiteral("XP9999999L100R200F2000DG\r")), qPrintable(h.Sent()));
    // Stopped and read back while the line was open: E, status until stopped, the position.
    QVERIFY2(QRegularExpression(QStringLiteral("E\r(%X\r)+\\?X\r$")).match(h.Sent()).hasMatch(), qPrintable(h.Sent()));

    // The operator letting go afterwards reaches nobody.
    h.ReleaseJog(IDC_BUTTON_MINUS);
    DeliverPostedMessages(h);
    QVERIFY(h.Sent().endsWith(QStringLiteral("?X\r")));
}

// The guard of the line goes through the line the console is handed, whatever line it is: each
// axis the console addresses is told, and the lease is held from the press of a continuous jog
// until its stop has seen the axis standing.
void TestJogMends::lineGuardFollowsTheJog()
{
    FakeLineHarness h;
    QVERIFY(h.Start());
    QCOMPARE(h.Line().GuardedAxes(), std::string("X"));
    QVERIFY(!h.Line().LeaseHeld());

    h.PressJog(IDC_BUTTON_PLUS);
    QVERIFY(h.Line().LeaseHeld());
    h.ReleaseJog(IDC_BUTTON_PLUS);
    QTRY_VERIFY(!h.Console().IsTimerRunning(h.Console().TimerId()));
    QVERIFY(!h.Line().LeaseHeld());
    QCOMPARE(h.Status(), QStringLiteral("Stop"));

    h.Choose(IDC_COMBO_AXIS, 1);
    QCOMPARE(h.Line().GuardedAxes(), std::string("XY"));
}

QTEST_MAIN(TestJogMends)
#include "tst_jogmends.moc"
