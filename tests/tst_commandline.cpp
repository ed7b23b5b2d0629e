// The program's command line as a user meets it without a display: over ssh,
// in a package build, for help2man. Each case runs the real program.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Qt Test finds a slot's rows by name, in the slot with _data added, and runs the slot once per
// row. Rename the two together.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void platformWithoutItsPluginIsSaid_data();
    void platformWithoutItsPluginIsSaid();
};

// Values in a row must follow the order and types of the columns. The statuses expected are 0 for
// an answered question, 2 for a mistake in the command line and 1 when no window can be shown.
void TestCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a pattern for the whole of stdout
    QTest::addColumn<QString>("err"); // and of stderr
    // The dot does not match a newline by default, so (.|\n)* is what lets the pattern run over
    // the many lines of the help.
    const QString usage = QStringLiteral("Usage: morlidan \\[options\\]\n(.|\n)*--config <FILE>(.|\n)*");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "morlidan 1\\.0\n"
                               << "";
    // Qt's own option and its value must not be taken for an unknown option or a stray argument,
    // and xcb must not be started, as there is no display for it.
    QTest::newRow("--version with Qt's -platform")
        << QStringList{"--version", "-platform", "xcb"} << 0 << "morlidan 1\\.0\n"
        << "";
    QTest::newRow("--help with Qt's -style") << QStringList{"-style", "Fusion", "--help"} << 0 << usage << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << "morlidan: Unknown option 'frobnicate'\\. \\(see morlidan --help\\)\n";
    // The message has to name x, the third argument, which shows that -platform and xcb before it
    // were accepted.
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
    // Removing WAYLAND_DISPLAY alone is not enough: a Wayland client then tries the socket
    // wayland-0 in XDG_RUNTIME_DIR, so that goes too.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(name));
    // Home, settings and data all lie in the new empty folder, so whatever the program writes
    // there shows in the last check.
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
    // The anchored pattern must match the whole text, its final newline included, so an empty
    // pattern demands that nothing was printed.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out)).match(stdoutText).hasMatch(),
             qPrintable(stdoutText));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(stderrText).hasMatch(),
             qPrintable(stderrText));
    // Not even a dot file or an empty config folder may be left behind; without QDir::Hidden the
    // names starting with a dot would be missed.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Qt's platforms without Wayland's: the program copied into a folder whose
// qt.conf points Qt at the system's plugins less libqwayland-*.
void TestCommandLine::platformWithoutItsPluginIsSaid_data()
{
    QTest::addColumn<QString>("platformVariable"); // QT_QPA_PLATFORM
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");
    const QString wayland
        = QStringLiteral("morlidan: Qt's Wayland plugin is not installed \\(install the package qt6-wayland, or start "
                         "morlidan with QT_QPA_PLATFORM=xcb\\)\n");
    QTest::newRow("QT_QPA_PLATFORM=wayland, as Sway sets it") << "wayland" << QStringList{} << wayland;
    // What follows the colon is an option for the plugin, not part of its name, so the message is
    // the same as for plain wayland.
    QTest::newRow("wayland-egl with options") << "wayland-egl:nomouse" << QStringList{} << wayland;
    QTest::newRow("-platform wayland") << "" << QStringList{"-platform", "wayland"} << wayland;
    // If the variable won over the argument, offscreen would be asked for and the Wayland message
    // would not come.
    QTest::newRow("-platform over QT_QPA_PLATFORM") << "offscreen" << QStringList{"-platform", "wayland"} << wayland;
    QTest::newRow("a platform Qt has no plugin for")
        << "nosuch" << QStringList{}
        << "morlidan: Qt has no platform plugin 'nosuch' \\(named by -platform or QT_QPA_PLATFORM\\)\n";
}

void TestCommandLine::platformWithoutItsPluginIsSaid()
{
    QFETCH(QString, platformVariable);
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("plugins/platforms")));
    // The plugins come from the Qt this test itself runs on. Links are enough, and leaving some
    // out does not touch the installed folder.
    const QDir system(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    for (const QString& plugin : system.entryList(QDir::Files)) {
        if (!plugin.startsWith(QStringLiteral("libqwayland")))
            QVERIFY(
                QFile::link(system.filePath(plugin), folder.filePath(QStringLiteral("plugins/platforms/") + plugin)));
    }
    QFile conf(folder.filePath(QStringLiteral("qt.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // Qt looks for qt.conf in the folder of the running program, and Plugins in it replaces the
    // built-in plugin folder.
    conf.write("[Paths]\nPlugins=" + folder.filePath(QStringLiteral("plugins")).toUtf8() + "\n");
    conf.close();
    const QString program = folder.filePath(QStringLiteral("morlidan"));
    // This has to be a copy: on Linux Qt finds the program's folder through /proc, which resolves
    // a link back to the original, where this qt.conf is not. QFile::copy keeps the permission to
    // execute.
    QVERIFY(QFile::copy(QStringLiteral(MORLIDAN_PROGRAM), program));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Either variable would give Qt another folder to search, where it could find the Wayland
    // plugin after all.
    environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platformVariable);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.start(program, arguments);
    QVERIFY(run.waitForFinished(30000));
    const QString stderrText = QString::fromUtf8(run.readAllStandardError());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit, qPrintable(stderrText)); // not Qt's abort
    // The same status as for a missing display; the text on stderr tells the two apart.
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(err)).match(stderrText).hasMatch(),
             qPrintable(stderrText));
}

// The test makes no GUI application of its own, so it runs on a machine without a display; only
// the programs it starts deal with platforms.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
