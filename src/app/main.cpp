#include "MessageBoxPresenter.h"
#include "frmContacts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    frmContacts window;
    MessageBoxPresenter messages(&window);
    if (!window.Load())
        return EXIT_FAILURE; // without its contact file the program has nothing to work on
    window.show();
    return app.exec();
}
