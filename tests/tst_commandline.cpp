// The program's command line as a user meets it without a display: over ssh,
// in a package build, for help2man. Each case runs the real program.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TestCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a pattern for the whole of stdout
    QTest::addColumn<QString>("err"); // and of stderr
    const QString usage = QStringLiteral("Usage: morlidan \\[options\\]\n(.|\n)*--config <FILE>(.|\n)*");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "morlidan 1\\.0\n" << "";
    QTest::newRow("--version with Qt's -platform") << QStringList{"--version", "-platform", "xcb"} << 0
                                                   << "morlidan 1\\.0\n" << "";
    QTest::newRow("--help with Qt's -style") << QStringList{"-style", "Fusion", "--help"} << 0 << usage << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << "morlidan: Unknown option 'frobnicate'\\. \\(see morlidan --help\\)\n";
    QTest::newRow("unknown option after Qt's") << QStringList{"-platform", "xcb", "-x"} << 2 << ""
                                               << "morlidan: Unknown option 'x'\\. \\(see morlidan --help\\)\n";
    QTest::newRow("an argument") << QStringList{"contacts.db"} << 2 << ""
                                 << "morlidan: unexpected argument 'contacts\\.db' \\(see morlidan --help\\)\n";
    QTest::newRow("--config without its file") << QStringList{"--config"} << 2 << ""
                                               << "morlidan: Missing value after '--config'\\. \\(see morlidan "
                                                  "--help\\)\n";
    QTest::newRow("the window, with no display") << QStringList{} << 1 << ""
                                                  << "morlidan: no display to show the window on \\(start it in a "
                                                     "graphical session, or under xvfb-run\\)\n";
}

void TestCommandLine::answersWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(MORLIDAN_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QString stdoutText = QString::fromUtf8(program.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(program.exitCode() == status, qPrintable(QString::number(program.exitCode()) + ": " + stderrText));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(stdoutText).hasMatch(),
             qPrintable(stdoutText));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(stderrText).hasMatch(),
             qPrintable(stderrText));
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
