// The positions the console keeps per axis of each line, and when they stop being current.

#include "console/PositionCurrency.h"

#include <QtTest>

namespace {
// Two lines, so that a test can use the same axis letter on both and see that each line keeps its
// own positions.
const QString kLine1 = QStringLiteral("/dev/ttyS0");
const QString kLine2 = QStringLiteral("/dev/ttyUSB0");
// Fixed times in place of the clock's. The failures lie 5 and 9 seconds after the reading, so a
// text showing 03:00:05 or 03:00:09 tells which of two lapses was kept.
const QDateTime kReadAt(QDate(2027, 1, 4), QTime(3, 0, 0));
const QDateTime kFailedAt = kReadAt.addSecs(5);
const QDateTime kFailedAgainAt = kReadAt.addSecs(9);
} // namespace

// Each test selects a line and axis first, because readings and lapses are given without naming
// either and go to the selection. Of() looks at another axis without selecting it.
class TestPositionCurrency : public QObject
{
    Q_OBJECT

private slots:
    void nothingReadHasNoPosition();
    void failureKeepsTheLastReadingWithItsFirstCause();
    void failureBeforeAnyReadingSaysTheLastCause();
    void otherSelectionLapsesWhatIsLeft();
    void lostLineLapsesItsAxesOnly();
};

void TestPositionCurrency::nothingReadHasNoPosition()
{
    CPositionCurrency positions;
    positions.Select(kLine1, 'X');
    // The position is an optional, so an axis never read differs from one that was read as 0.
    QVERIFY(!positions.Selected().position);
    QVERIFY(!positions.Selected().IsCurrent());
    QVERIFY(!positions.Selected().Current());
    QCOMPARE(CPositionCurrency::Describe(positions.Selected()),
             QStringLiteral("No position has been read on this line yet"));
}

void TestPositionCurrency::failureKeepsTheLastReadingWithItsFirstCause()
{
    CPositionCurrency positions;
    positions.Select(kLine1, 'X');
    positions.Read(37546, kReadAt);
    QCOMPARE(positions.Selected().Current(), std::optional<int>(37546));

    // Two failures in a row after a reading: the second must not replace the cause, the detail or
    // the time of the first, which is when the position stopped being current.
    positions.Lapse(PositionLapse::LineLost, QStringLiteral("the device was removed"), kFailedAt);
    positions.Lapse(PositionLapse::PortNotOpen, {}, kFailedAgainAt);
    const PositionReading kept = positions.Selected();
    QCOMPARE(kept.position, std::optional<int>(37546));
    QVERIFY(!kept.Current());
    QCOMPARE(kept.lapse, PositionLapse::LineLost);
    QCOMPARE(kept.since, kFailedAt);
    QCOMPARE(CPositionCurrency::Describe(kept),
             QStringLiteral("Not current since 03:00:05: the line was lost (the device was removed). The last "
                            "position read is shown."));

    // A new reading ends the lapse and clears its detail. The value is negative because positions
    // are signed.
    positions.Read(-12, kFailedAgainAt);
    QCOMPARE(positions.Selected().Current(), std::optional<int>(-12));
    QVERIFY(positions.Selected().detail.isEmpty());
}

void TestPositionCurrency::failureBeforeAnyReadingSaysTheLastCause()
{
    CPositionCurrency positions;
    positions.Select(kLine1, 'X');
    // With no reading to date, the rule turns round: the later cause replaces the earlier one, so
    // the text gives 03:00:09 and not 03:00:05.
    positions.Lapse(PositionLapse::PortBeingRead, {}, kFailedAt);
    positions.Lapse(PositionLapse::NotAcknowledged, {}, kFailedAgainAt);
    QVERIFY(!positions.Selected().position);
    QCOMPARE(CPositionCurrency::Describe(positions.Selected()),
             QStringLiteral("No position read: the controller did not acknowledge a command at 03:00:09"));
}

void TestPositionCurrency::otherSelectionLapsesWhatIsLeft()
{
    CPositionCurrency positions;
    positions.Select(kLine1, 'X');
    positions.Read(100, kReadAt);
    // Choosing Y lapses the 100 read on X. Y starts with no position of its own although the line
    // is the same.
    positions.Select(kLine1, 'Y');
    QVERIFY(!positions.Selected().position);
    positions.Read(200, kReadAt);
    positions.Select(kLine2, 'Y');
    QVERIFY(!positions.Selected().position);

    // Coming back finds what was read on that line, no longer current.
    positions.Select(kLine1, 'X');
    QCOMPARE(positions.Selected().position, std::optional<int>(100));
    QCOMPARE(positions.Selected().lapse, PositionLapse::OtherSelection);
    // Y was left when the second line was chosen, so its 200 is kept with the same cause as X.
    QCOMPARE(positions.Of(kLine1, 'Y').position, std::optional<int>(200));
    QCOMPARE(positions.Of(kLine1, 'Y').lapse, PositionLapse::OtherSelection);
}

void TestPositionCurrency::lostLineLapsesItsAxesOnly()
{
    // Three readings are left: 5 and 7 have lapsed, each when the next selection was made, and
    // only the 9 on the first line's X is still current.
    CPositionCurrency positions;
    positions.Select(kLine2, 'X');
    positions.Read(5, kReadAt);
    positions.Select(kLine1, 'Y');
    positions.Read(7, kReadAt);
    positions.Select(kLine1, 'X');
    positions.Read(9, kReadAt);

    positions.LapseLine(PositionLapse::LineLost, {}, kFailedAt);
    QCOMPARE(positions.Of(kLine1, 'X').lapse, PositionLapse::LineLost);
    // Y had lapsed already when X was chosen: it keeps its first cause.
    QCOMPARE(positions.Of(kLine1, 'Y').lapse, PositionLapse::OtherSelection);
    QCOMPARE(positions.Of(kLine2, 'X').lapse, PositionLapse::OtherSelection);
    QCOMPARE(positions.Of(kLine2, 'X').position, std::optional<int>(5));
}

// The tests need neither widgets nor an event loop, so no application object is made.
QTEST_APPLESS_MAIN(TestPositionCurrency)
#include "tst_positioncurrency.moc"
