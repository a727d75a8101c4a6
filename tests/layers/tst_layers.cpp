// The layers of the tree, from the include lines of each folder's sources: a folder includes
// its own headers and those of the layers below it, never a layer above or beside it. link/ is
// in rooms (link/<room>), each a layer of its own; the plain room has no Qt at all.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QStringList kOurFolders{"app",   "console",   "framework", "guardian", "link",
                              "plain", "resources", "sim",       "widgets"};
// The rooms of link/, bottom to top: each may include the rooms before it.
const QStringList kLinkRooms{"link/portmap", "link/neighbours", "link/trace", "link/guardianclient", "link/line"};

const QStringList kSourcePatterns{QStringLiteral("*.h"), QStringLiteral("*.cpp"), QStringLiteral("*.in")};

// The files of our folders that a source includes, as "folder/file.h" or "link/room/file.h".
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

// The layer an included file belongs to: its folder, or its room of link/.
QString LayerOf(const QString& included)
{
    const QString folder = included.section(QLatin1Char('/'), 0, 0);
    return folder == QLatin1String("link") ? included.section(QLatin1Char('/'), 0, 1) : folder;
}

// A layer below names a folder (all its rooms), a room, or a single file.
bool IsBelow(const QString& included, const QStringList& below)
{
    const QString layer = LayerOf(included);
    for (const QString& allowed : below) {
        if (included == allowed || layer == allowed || layer.startsWith(allowed + QLatin1Char('/')))
            return true;
    }
    return false;
}

QStringList Sources(const QString& folder)
{
    const QDir root(QStringLiteral(KORVO_SOURCE_DIR));
    QStringList sources;
    QDirIterator it(root.filePath(folder), kSourcePatterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        sources << it.next();
    return sources;
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT

private slots:
    void includesFollowTheLayers_data();
    void includesFollowTheLayers();
    void plainHasNoQt();
    void linkIsInRooms();
};

void TestLayers::includesFollowTheLayers_data()
{
    QTest::addColumn<QString>("layer");
    // The layers below, or single files of a layer that is not.
    QTest::addColumn<QStringList>("below");
    QTest::newRow("app") << "app" << QStringList{"console", "framework", "link", "plain", "resources", "sim"};
    // A program beside the console with no Qt: the plain room only.
    QTest::newRow("guardian") << "guardian" << QStringList{"plain", "resources/axes.h"};
    QTest::newRow("console") << "console" << QStringList{"framework", "link", "plain", "widgets", "resources"};
    QTest::newRow("widgets") << "widgets" << QStringList{"framework"};
    QTest::newRow("framework") << "framework" << QStringList{"resources"};
    // Each room of the line on the rooms before it; the port map takes the range of the ports
    // from the resources.
    for (int i = 0; i < kLinkRooms.size(); ++i) {
        const QString& room = kLinkRooms.at(i);
        QTest::newRow(qPrintable(room)) << room
                                        << (kLinkRooms.mid(0, i) << "plain"
                                                                 << "resources");
    }
    // What the console, the guardian and the simulator share, on the controller's axes only.
    QTest::newRow("plain") << "plain" << QStringList{"resources/axes.h"};
    // The simulator speaks the controller's language and writes the trace's text from the plain
    // room, so that both sides of a line are traced in one form; nothing of the console.
    QTest::newRow("sim") << "sim" << QStringList{"plain", "resources/axes.h"};
    QTest::newRow("resources") << "resources" << QStringList{};
}

void TestLayers::includesFollowTheLayers()
{
    QFETCH(QString, layer);
    QFETCH(QStringList, below);

    const QDir root(QStringLiteral(KORVO_SOURCE_DIR));
    QVERIFY(root.exists(layer));
    QStringList edges;
    const QStringList sources = Sources(layer);
    for (const QString& path : sources) {
        for (const QString& included : IncludedFiles(path)) {
            if (LayerOf(included) != layer && !IsBelow(included, below))
                edges << QStringLiteral("%1 includes %2").arg(root.relativeFilePath(path), included);
        }
    }
    QVERIFY(!sources.isEmpty());
    QVERIFY2(edges.isEmpty(), qPrintable(edges.join(QLatin1Char('\n'))));
}

// The guardian, which must run where Qt does not, builds on the plain room.
void TestLayers::plainHasNoQt()
{
    static const QRegularExpression qtInclude(QStringLiteral("^\\s*#\\s*include\\s*<((Q|qt)[^>]*)>"));
    const QDir root(QStringLiteral(KORVO_SOURCE_DIR));
    QStringList found;
    const QStringList sources = Sources(QStringLiteral("plain"));
    for (const QString& path : sources) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(path));
        while (!file.atEnd()) {
            const QRegularExpressionMatch match = qtInclude.match(QString::fromUtf8(file.readLine()));
            if (match.hasMatch())
                found << QStringLiteral("%1 includes <%2>").arg(root.relativeFilePath(path), match.captured(1));
        }
    }
    QVERIFY(!sources.isEmpty());
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

// A source of link/ outside its rooms would be in no layer the rules above know.
void TestLayers::linkIsInRooms()
{
    const QDir root(QStringLiteral(KORVO_SOURCE_DIR));
    QStringList outside;
    for (const QString& path : Sources(QStringLiteral("link"))) {
        const QString relative = root.relativeFilePath(path);
        if (!kLinkRooms.contains(LayerOf(relative)))
            outside << relative;
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
