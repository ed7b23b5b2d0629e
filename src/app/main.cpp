#include "CommandLine.h"
#include "FirstFill.h"
#include "MessageBoxPresenter.h"
#include "frmContacts.h"
#include "modMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    const CommandLine commandLine = ReadCommandLine(argc, argv);
    if (commandLine.exitStatus)
        return *commandLine.exitStatus;
    UseSettingsFile(commandLine.settingsFile);
    QApplication app(argc, argv);
    NameApplication();
    // After the application is made: making it changes the environment,
    // which the connection reads.
    FirstFill contacts = FirstFill::Start(); // read while the window is built
    frmContacts window;
    MessageBoxPresenter messages(&window);
    if (!window.Load(contacts))
        return EXIT_FAILURE; // without its contacts the program has nothing to work on
    window.show();
    return app.exec();
}
