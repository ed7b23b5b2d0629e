#include "CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int ReadCommandLine(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("morlidan"));
    // No display name: Qt would append it to the title of every window and
    // message box, and each of those has its own exact title.
    QApplication::setOrganizationName(QStringLiteral("Morlidan"));
    QApplication::setOrganizationDomain(QStringLiteral("morlidan.org"));
    QApplication::setApplicationVersion(QStringLiteral(MORLIDAN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.morlidan.Morlidan"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keeps a list of contacts, a name and a number each, in the contact file or on the server "
                       "that AppConfig.ini beside the program names."));
    parser.addHelpOption();
    parser.addVersionOption();
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "morlidan: %s (see morlidan --help)\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("morlidan %s\n", MORLIDAN_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "morlidan: unexpected argument '%s' (see morlidan --help)\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    return -1;
}
