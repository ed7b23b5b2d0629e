#pragma once

#include "ContactListModel.h"
#include "NewDatabase.h"
#include "ScriptedMessages.h"
#include "TestFiles.h"
#include "frmContacts.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>
#include <optional>

// A started window over its own contact file, with scripted message boxes and
// the program's end recorded instead of carried out.
class WindowFixture {
public:
    // Starts the window on a contact file holding these (name, number) pairs,
    // after running sql on it (a table as another program made it, say).
    using Contacts = std::vector<std::pair<std::string, std::string>>;
    explicit WindowFixture(const Contacts& contacts = {}, const std::string& sql = {})
    {
        folder.makeDefaultDatabase();
        ContactDatabase seed;
        seed.openFile(dataFile().string());
        for (const auto& [name, number] : contacts)
            seed.InsertContact(name, number);
        if (!sql.empty())
            seed.connection().execute(sql.c_str());
        window = std::make_unique<frmContacts>();
        window->setEndProgram([this](int status) { exitStatus = status; });
        started = window->Load();
        window->show();
        QApplication::setActiveWindow(window.get());
        activated = QTest::qWaitForWindowActive(window.get());
    }

    std::filesystem::path dataFile() const { return folder.file("contacts.db"); }

    template <typename T = QWidget> T* find(const char* name) const
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }
    QLineEdit* box(const char* name) const { return find<QLineEdit>(name); }
    QTableView* list() const { return find<QTableView>("listahan"); }
    ContactListModel* model() const { return window->listModel(); }

    // Presses a button, or triggers a menu item, as a user would; false when it
    // is disabled or not reachable, as a user would find it.
    bool press(const char* name) const
    {
        if (auto* button = window->findChild<QPushButton*>(QLatin1String(name))) {
            if (!button->isEnabled() || !button->isVisible())
                return false;
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
        QAction* action = window->findChild<QAction*>(QLatin1String(name));
        if (!action)
            qFatal("no command named %s", name);
        if (!action->isEnabled())
            return false;
        action->trigger();
        return true;
    }

    // Clicks a row of the list; false when the list cannot be clicked.
    bool clickRow(int row) const
    {
        if (!list()->isEnabled() || row >= model()->rowCount())
            return false;
        const QRect cell = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
        return true;
    }

    // Clicks the list's viewport at a row, or below the last row for -1,
    // whether or not the list is usable: the click a user makes.
    void clickList(int row, Qt::KeyboardModifiers modifiers = {}) const
    {
        QPoint at;
        if (row >= 0) {
            at = list()->visualRect(list()->model()->index(row, 0)).center();
        } else {
            const int rows = model()->rowCount();
            const QRect last = rows ? list()->visualRect(list()->model()->index(rows - 1, 0)) : QRect();
            at = QPoint(list()->viewport()->width() / 2, rows ? last.bottom() + 3 * last.height() : 10);
        }
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, at);
    }

    // Presses the mouse on a row of the list, moves it below the last row
    // with the button held and releases it there.
    void dragFromRowToBlank(int row) const
    {
        QWidget* viewport = list()->viewport();
        const QRect cell = list()->visualRect(list()->model()->index(row, 0));
        const QRect last = list()->visualRect(list()->model()->index(model()->rowCount() - 1, 0));
        const QPoint blank(cell.center().x(), last.bottom() + 3 * last.height());
        QTest::mousePress(viewport, Qt::LeftButton, {}, cell.center());
        QMouseEvent move(QEvent::MouseMove, blank, viewport->mapToGlobal(blank), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, blank);
    }

    // The list's selected and current rows, -1 for none.
    int selectedRow() const
    {
        const QModelIndexList rows = list()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    int currentRow() const { return list()->currentIndex().isValid() ? list()->currentIndex().row() : -1; }

    // What the detail boxes show: id, name, number.
    ContactRow details() const
    {
        return {box("txtIDNo")->text().toStdString(), box("txtName")->text().toStdString(),
                box("txtContactNo")->text().toStdString()};
    }

    std::vector<ContactRow> listed() const
    {
        std::vector<ContactRow> rows;
        for (int row = 0; row < model()->rowCount(); ++row)
            rows.push_back(model()->contact(row));
        return rows;
    }

    bool browsing() const
    {
        return find("frmSearch")->isEnabled() && !find("frmDets")->isEnabled() && find("btnNew")->isEnabled()
            && find("btnEdit")->isEnabled() && !find("btnSave")->isEnabled() && find("btnDelete")->isEnabled()
            && !find("btnCancel")->isEnabled() && find("btnClose")->isEnabled();
    }
    bool editing() const
    {
        return !find("frmSearch")->isEnabled() && find("frmDets")->isEnabled() && !find("btnNew")->isEnabled()
            && !find("btnEdit")->isEnabled() && find("btnSave")->isEnabled() && !find("btnDelete")->isEnabled()
            && find("btnCancel")->isEnabled() && find("btnClose")->isEnabled();
    }

    ProgramFolder folder;
    ScriptedMessages messages;
    std::unique_ptr<frmContacts> window;
    std::optional<int> exitStatus;
    bool started = false;
    bool activated = false;
};
