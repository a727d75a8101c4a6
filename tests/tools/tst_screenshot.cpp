// The README's picture, made as the README says, offscreen at scale 1 and on a HiDPI screen at
// scale 2: the whole console, its form scaled evenly.

#include "framework/Dialog.h"
#include "resources/resource.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void pictureAtScale_data();
    void pictureAtScale();
};

void TestScreenshot::pictureAtScale_data()
{
    QTest::addColumn<int>("scale");
    QTest::newRow("scale 1") << 1;
    QTest::newRow("scale 2") << 2;
}

void TestScreenshot::pictureAtScale()
{
    QFETCH(int, scale);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("console.png"));
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(KORVO_SCREENSHOT_TOOL), {file});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);

    const QImage picture(file);
    const CDialog form(IDD_KORVORS232CCONTROL_DIALOG);
    QCOMPARE(picture.size(), form.size() * scale);
}

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
