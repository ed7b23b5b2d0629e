#include "CommandLine.h"
#include "MessageBoxPresenter.h"
#include "frmContacts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (const int status = ReadCommandLine(app); status >= 0)
        return status;
    frmContacts window;
    MessageBoxPresenter messages(&window);
    if (!window.Load())
        return EXIT_FAILURE; // without its contacts the program has nothing to work on
    window.show();
    return app.exec();
}
