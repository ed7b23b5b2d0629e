#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

#include <cstdio>

namespace {

// Qt's own options as QGuiApplication and QApplication read them, with and
// without a value: accepted here, not shown by --help.
const char* const kQtOptionsWithValue[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "display",
                                           "geometry",
                                           "title",
                                           "icon",
                                           "name",
                                           "style",
                                           "stylesheet",
                                           "qmljsdebugger"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability", "visual"};

// Whether Qt has a platform plugin of this name, in the folders Qt looks in.
// Each plugin's metadata is read; none is loaded.
bool HasPlatformPlugin(const QString& name, QStringList folders)
{
    for (const QString& path : QCoreApplication::libraryPaths())
        folders << path + QStringLiteral("/platforms");
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            if (!QLibrary::isLibrary(file.fileName()))
                continue;
            const QJsonArray keys = QPluginLoader(file.filePath())
                                        .metaData()
                                        .value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            for (const auto& key : keys) {
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

// The platforms asked for (-platform, or QT_QPA_PLATFORM: names tried in
// turn, separated by ";", each with ":" and its options) when none of them
// has a plugin, in which case Qt would abort: the first name, else empty.
QString MissingPlatform(const QString& asked, const QStringList& pluginFolders)
{
    QString first;
    for (const QString& entry : asked.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name.isEmpty())
            continue;
        if (HasPlatformPlugin(name, pluginFolders))
            return QString();
        if (first.isEmpty())
            first = name;
    }
    return first;
}

} // namespace

CommandLine ReadCommandLine(int argc, char* argv[])
{
    // The parser's help text wants an application object; a core one touches
    // no display. It is called "morlidan" whatever path started it (the
    // launcher execs the program by its full path).
    int coreArgc = 1;
    char name[] = "morlidan";
    char* coreArgv[] = {name, nullptr};
    QCoreApplication core(coreArgc, coreArgv);
    QCoreApplication::setApplicationVersion(QStringLiteral(MORLIDAN_VERSION));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Keeps a list of contacts, a name and a number each, in the contact file or on the server "
                       "that the settings file names: AppConfig.ini beside the program, or FILE."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Reads the settings from FILE instead of AppConfig.ini beside the program; a DBNAME that is "
                       "not an absolute path is then in FILE's folder."),
        QStringLiteral("FILE"));
    parser.addOption(config);
    for (const char* option : kQtOptionsWithValue) {
        QCommandLineOption qt(QString::fromLatin1(option), QString(), QStringLiteral("value"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    for (const char* option : kQtFlags) {
        QCommandLineOption qt(QString::fromLatin1(option));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine result;
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "morlidan: %s (see morlidan --help)\n", qPrintable(parser.errorText()));
        result.exitStatus = 2;
    } else if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        result.exitStatus = 0;
    } else if (parser.isSet(QStringLiteral("version"))) {
        std::printf("morlidan %s\n", MORLIDAN_VERSION);
        result.exitStatus = 0;
    } else if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "morlidan: unexpected argument '%s' (see morlidan --help)\n",
                     qPrintable(parser.positionalArguments().first()));
        result.exitStatus = 2;
    } else if (parser.isSet(config)) {
        if (parser.value(config).isEmpty()) {
            std::fprintf(stderr, "morlidan: --config needs the name of a settings file (see morlidan --help)\n");
            result.exitStatus = 2;
        } else {
            result.settingsFile = parser.value(config).toLocal8Bit().toStdString();
        }
    }
    // The window needs somewhere to go; without one Qt would abort with a
    // page about its plugins.
    if (!result.exitStatus && !parser.isSet(QStringLiteral("platform")) && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "morlidan: no display to show the window on (start it in a graphical session, or "
                     "under xvfb-run)\n");
        result.exitStatus = 1;
    }
    // A platform without its plugin (Wayland's is a package of its own) gets
    // a line that says what to install, rather than Qt's abort.
    if (!result.exitStatus) {
        const QString platform = QStringLiteral("platform");
        const QString pluginPath = QStringLiteral("platformpluginpath");
        QStringList pluginFolders;
        if (parser.isSet(pluginPath))
            pluginFolders << parser.value(pluginPath);
        if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH"))
            pluginFolders << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(QLatin1Char(':'));
        const QString missing = MissingPlatform(
            parser.isSet(platform) ? parser.value(platform) : qEnvironmentVariable("QT_QPA_PLATFORM"), pluginFolders);
        if (missing.startsWith(QStringLiteral("wayland"), Qt::CaseInsensitive)) {
            std::fprintf(stderr,
                         "morlidan: Qt's Wayland plugin is not installed (install the package qt6-wayland, "
                         "or start morlidan with QT_QPA_PLATFORM=xcb)\n");
            result.exitStatus = 1;
        } else if (!missing.isEmpty()) {
            std::fprintf(stderr, "morlidan: Qt has no platform plugin '%s' (named by -platform or QT_QPA_PLATFORM)\n",
                         qPrintable(missing));
            result.exitStatus = 1;
        }
    }
    return result;
}

void NameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("morlidan"));
    // No display name: Qt would append it to the title of every window and
    // message box, and each of those has its own exact title.
    QCoreApplication::setOrganizationName(QStringLiteral("Morlidan"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("morlidan.org"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MORLIDAN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.morlidan.Morlidan"));
}
