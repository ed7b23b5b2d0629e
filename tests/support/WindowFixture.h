#pragma once

#include "ContactListModel.h"
#include "ScriptedMessages.h"
#include "TestFiles.h"
#include "NewDatabase.h"
#include "frmContacts.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <optional>

// A started window over its own contact file, with scripted message boxes and
// the program's end recorded instead of carried out.
class WindowFixture {
public:
    // Starts the window on a contact file holding these (name, number) pairs.
    explicit WindowFixture(const std::vector<std::pair<std::string, std::string>>& contacts = {})
    {
        folder.makeDefaultDatabase();
        ContactDatabase seed;
        seed.openFile(dataFile().string());
        for (const auto& [name, number] : contacts)
            seed.InsertContact(name, number);
        window = std::make_unique<frmContacts>();
        window->setEndProgram([this](int status) { exitStatus = status; });
        started = window->Load();
        window->show();
        QApplication::setActiveWindow(window.get());
        activated = QTest::qWaitForWindowActive(window.get());
    }

    std::filesystem::path dataFile() const { return folder.file("contacts.db"); }

    template <typename T = QWidget>
    T* find(const char* name) const
    {
        T* found = window->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }
    QLineEdit* box(const char* name) const { return find<QLineEdit>(name); }
    QTreeView* list() const { return find<QTreeView>("listahan"); }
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
        const QRect cell = list()->visualRect(model()->index(row, ContactListModel::NameColumn));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
        return true;
    }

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
