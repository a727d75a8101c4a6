// A console on a serial server's raw TCP port, under a real X display driven from outside,
// killed during a held jog: its guardian, which shares the connection, sends the stop over TCP,
// polls until the axis stands and releases the line, as it does on a serial device. The server
// is a stand-in that relays to the simulated controller's pseudo-terminal as ser2net does.

#include "tests/app/GuardianWatch.h"
#include "tests/app/KilledOverServer.h"
#include "tests/app/XDisplay.h"
#include "tests/link/TcpRelay.h"

#include <QtTest>

#include <sys/prctl.h>

using namespace GuardianWatch;

class TestSerialServerDeath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedDuringAJog();

private:
    XDisplay m_display;
};

void TestSerialServerDeath::initTestCase()
{
    // A guardian whose console died comes to this process, which learns how it ended.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    QString error;
    QVERIFY2(m_display.Start(&error), qPrintable(error));
}

void TestSerialServerDeath::killedDuringAJog()
{
    SimEndpoint sim(FastLine());
    QVERIFY(sim.Start());
    TcpRelay server;
    QVERIFY(server.Start(sim.SlavePath()));
    KilledOverServer::KillDuringAJog(m_display, sim, server.Address(), "over TCP");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(server.Accepted(), 1);

    // The guardian let the connection go: the server takes the next client.
    QTRY_VERIFY_WITH_TIMEOUT(!server.HasClient(), kWaitMs);
}

QTEST_MAIN(TestSerialServerDeath)
#include "tst_serialserverdeath.moc"
