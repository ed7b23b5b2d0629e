// Saves a picture of the main window as it opens on the contact file beside
// this tool, for the README:  morlidan-screenshot OUT.png
#include "frmContacts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    frmContacts window;
    if (!window.Load())
        return 1;
    window.show();
    if (auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("listahan"));
        list && list->model()->rowCount() > 1) {
        const QRect row = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    }
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
