// Starts exactly as the program does, and ends once the window is shown with
// its list filled and painted: the benchmark times whole start-ups with it.
// It ends there and then: taking the window and its rows down again is no
// part of starting.
#include "FirstFill.h"
#include "MessageBoxPresenter.h"
#include "frmContacts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdlib>

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, [] { std::_Exit(EXIT_SUCCESS); }); // once the paint is on the screen
        return QObject::eventFilter(watched, event);
    }
};

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    FirstFill contacts = FirstFill::Start();
    frmContacts window;
    MessageBoxPresenter messages(&window);
    if (!window.Load(contacts))
        return EXIT_FAILURE;
    FirstPaint firstPaint;
    window.findChild<QAbstractItemView*>(QStringLiteral("listahan"))->viewport()->installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}
