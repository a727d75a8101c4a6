// The layers of the tree, from the include lines of each folder's sources: a folder includes
// its own headers and those of the layers below it, never a layer above or beside it.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QStringList kOurFolders{"app", "console", "framework", "guardian", "link", "resources", "sim", "widgets"};

// The files of our folders that a source includes, as "folder/file.h".
QStringList IncludedFiles(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("(unreadable)/")};
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"(([A-Za-z_]+)/[^\"]+)\""));
    QStringList files;
    while (!file.atEnd()) {
        const QRegularExpressionMatch match = include.match(QString::fromUtf8(file.readLine()));
        if (match.hasMatch() && kOurFolders.contains(match.captured(2)))
            files << match.captured(1);
    }
    return files;
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    void includesFollowTheLayers_data();
    void includesFollowTheLayers();
};

void TestLayers::includesFollowTheLayers_data()
{
    QTest::addColumn<QString>("folder");
    // The folders below, or single files of a folder that is not.
    QTest::addColumn<QStringList>("below");
    QTest::newRow("app") << "app" << QStringList{"console", "framework", "link", "resources", "sim"};
    // A program beside the console with no Qt: the controller's bytes and the line's trace only.
    QTest::newRow("guardian") << "guardian" << QStringList{"console", "link", "resources/axes.h"};
    QTest::newRow("console") << "console" << QStringList{"framework", "link", "widgets", "resources"};
    QTest::newRow("widgets") << "widgets" << QStringList{"framework"};
    QTest::newRow("framework") << "framework" << QStringList{"resources"};
    // The serial control takes the range of the ports from the resources.
    QTest::newRow("link") << "link" << QStringList{"resources"};
    // The simulator takes the trace's text from the link's plain part, so that both sides of a
    // line are traced in one form, and the controller's axes and status bits from where the
    // console takes them, in plain C++.
    QTest::newRow("sim") << "sim" << QStringList{"link", "console/LineProtocol.h", "resources/axes.h"};
    QTest::newRow("resources") << "resources" << QStringList{};
}

void TestLayers::includesFollowTheLayers()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, below);

    const QDir root(QStringLiteral(KORVO_SOURCE_DIR));
    QVERIFY(root.exists(folder));
    QStringList edges;
    int sources = 0;
    QDirIterator it(root.filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.in")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++sources;
        for (const QString& included : IncludedFiles(path)) {
            const QString includedFolder = included.section(QLatin1Char('/'), 0, 0);
            if (includedFolder != folder && !below.contains(includedFolder) && !below.contains(included))
                edges << QStringLiteral("%1 includes %2").arg(root.relativeFilePath(path), included);
        }
    }
    QVERIFY(sources > 0);
    QVERIFY2(edges.isEmpty(), qPrintable(edges.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
