#include "frmContacts.h"

#include "ContactListModel.h"
#include "ShowMessage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include <optional>

namespace {
bool Ask(const char* text, const char* title)
{
    return IsYes(ShowMessage(text, MessageStyle::YesNo, title));
}
} // namespace

std::string ErrorText(const DatabaseError& error)
{
    return "Error " + error.number() + ": " + error.what();
}

void ReportDatabaseError(const DatabaseError& error)
{
    ShowMessage(ErrorText(error), MessageStyle::Error, "Contacts");
}

frmContacts::frmContacts(QWidget* parent)
    : QMainWindow(parent), m_endProgram([](int status) { QCoreApplication::exit(status); })
{
    BuildControls();
    BuildMenus();
    ConnectCommands();
}

frmContacts::~frmContacts() = default;

void frmContacts::ConnectCommands()
{
    connect(btnNew, &QPushButton::clicked, this, &frmContacts::btnNew_Click);
    connect(btnEdit, &QPushButton::clicked, this, &frmContacts::btnEdit_Click);
    connect(btnSave, &QPushButton::clicked, this, &frmContacts::btnSave_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmContacts::btnCancel_Click);
    connect(btnDelete, &QPushButton::clicked, this, &frmContacts::btnDelete_Click);
    connect(btnClose, &QPushButton::clicked, this, &frmContacts::btnClose_Click);
    connect(mnuQuit, &QAction::triggered, this, &frmContacts::mnuQuit_Click);
    connect(mnuLinis, &QAction::triggered, this, &frmContacts::mnuLinis_Click);
    connect(mnuPrint, &QAction::triggered, this, &frmContacts::mnuPrint_Click);
    connect(mnuAbout, &QAction::triggered, this, &frmContacts::mnuAbout_Click);
}

bool frmContacts::Load()
{
    move(0, 0);
    frmSearch->setEnabled(true);
    frmDets->setEnabled(false);
    SetBrowseButtons();
    SetupList();
    m_database = ConnectDatabase();
    try {
        LoadContacts();
    } catch (const DatabaseError& error) {
        // A failed connection names its file or server already; one that
        // opened but cannot be listed (no tblContacts, say) is named here.
        std::string text = ErrorText(error);
        if (m_database->isOpen())
            text += "\r\n(" + m_database->location() + ")";
        ShowMessage(text, MessageStyle::Error, "Contacts");
        return false;
    }
    strMode.clear();
    return true;
}

// --- control states -------------------------------------------------------

void frmContacts::SetBrowseButtons()
{
    btnNew->setEnabled(true);
    btnEdit->setEnabled(true);
    btnSave->setEnabled(false);
    btnDelete->setEnabled(true);
    btnCancel->setEnabled(false);
    btnClose->setEnabled(true);
}

void frmContacts::SetEditButtons()
{
    btnNew->setEnabled(false);
    btnEdit->setEnabled(false);
    btnSave->setEnabled(true);
    btnDelete->setEnabled(false);
    btnCancel->setEnabled(true);
    btnClose->setEnabled(true);
}

void frmContacts::EnterEditState()
{
    frmSearch->setEnabled(false);
    frmDets->setEnabled(true);
    SetEditButtons();
}

// --- the list -------------------------------------------------------------

void frmContacts::LoadContacts()
{
    m_listModel->refill([this](const auto& onRow) { m_database->ReadAllContacts(onRow); });
}

void frmContacts::RelistAfterWrite(std::string_view done)
{
    // Only the program's own write changed the table since the list was
    // read: the list takes that change as it is, instead of reading a
    // million rows to find one new.
    if (!m_listStale && !m_database->ChangedElsewhere() && m_listModel->follow(m_database->LastWrite())) {
        SelectShown();
        return;
    }
    try {
        Relist();
    } catch (const DatabaseError& error) {
        // The write is in the file; only reading it back failed. Saying it
        // failed would have the user type the contact again, twice over.
        m_listStale = true;
        ShowMessage(std::string(done) + ", but the list could not be read again.\r\n" + ErrorText(error),
                    MessageStyle::Warning, "Contacts");
    }
}

void frmContacts::RelistIfStale()
{
    if (m_listStale)
        RelistQuietly();
}

void frmContacts::RelistQuietly()
{
    try {
        Relist();
    } catch (const DatabaseError&) {
        // Still unreadable: the command goes on with the rows the list has.
    }
}

void frmContacts::Relist()
{
    LoadContacts();
    m_listStale = false;
    SelectShown();
}

void frmContacts::ShowSelected()
{
    if (m_listModel->rowCount() == 0)
        return;
    const QModelIndexList selected = listahan->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    const ContactRow contact = m_listModel->contact(row);
    txtIDNo->setText(QString::fromStdString(contact.IDNo));
    txtName->setText(QString::fromStdString(contact.ConName));
    txtContactNo->setText(QString::fromStdString(contact.ContactNo));
    m_shown = ShownContact{m_listModel->id(row), txtName->text(), txtContactNo->text()};
}

void frmContacts::ShowSaved(const ContactId& id)
{
    txtIDNo->setText(QString::fromStdString(id.value));
    m_shown = ShownContact{id, txtName->text(), txtContactNo->text()};
}

void frmContacts::SelectShown()
{
    const int row = m_shown ? m_listModel->rowOfId(m_shown->id) : -1;
    if (row < 0) {
        ClearHighlight();
        return;
    }
    const QModelIndex index = m_listView->index(row, 0);
    listahan->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    listahan->scrollTo(index);
}

void frmContacts::ClearHighlight()
{
    listahan->selectionModel()->clearSelection();
    // No current row either: the next key in the list would show it again.
    listahan->setCurrentIndex(QModelIndex());
}

void frmContacts::ClearDetails()
{
    txtName->clear();
    txtContactNo->clear();
    txtIDNo->clear();
    m_shown.reset();
    ClearHighlight();
}

bool frmContacts::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Alt and a letter reach a box only when no usable button or menu took
    // them: that is a command not available now, not typing.
    if (type == QEvent::KeyPress && (watched == txtName || watched == txtContactNo)) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier) && !key->text().isEmpty())
            return true;
    }
    // The list shows the selected contact on a click, and on both the press
    // and the release of a key, so arrow keys show the new row on release. A
    // locked list still sees the events, and must show nothing then.
    if (listahan->isEnabled()
        && ((watched == listahan && (type == QEvent::KeyPress || type == QEvent::KeyRelease))
            || (watched == listahan->viewport() && type == QEvent::MouseButtonRelease)))
        ShowSelected();
    return QMainWindow::eventFilter(watched, event);
}

// --- record commands ------------------------------------------------------

void frmContacts::btnNew_Click()
{
    RelistIfStale();
    strMode = QStringLiteral("add");
    ClearDetails();
    EnterEditState();
    txtName->setFocus();
}

void frmContacts::btnEdit_Click()
{
    RelistIfStale();
    strMode = QStringLiteral("edit");
    // A stored name may be empty; what counts is whether a contact is shown.
    if (!m_shown) {
        ShowMessage("Please record to edit.", MessageStyle::Warning, "Error");
        return;
    }
    EnterEditState();
    txtName->setFocus();
    txtName->selectAll(); // ready to be typed over
}

void frmContacts::btnSave_Click()
{
    RelistIfStale();
    if (txtName->text().isEmpty()) {
        ShowMessage("Pakiusap! Ilagay ang pangalan ng Kontak.", MessageStyle::Error, "Missing data!");
        txtName->setFocus();
        return;
    }
    if (txtContactNo->text().isEmpty()) {
        ShowMessage("Pakiusap! Maglagay ng Kontak namber.", MessageStyle::Error, "Missing data!");
        txtContactNo->setFocus();
        return;
    }
    if (!Ask("Gusto mo bang i-save ang mga datos na ito?", "Seyb"))
        return;

    ContactId saved;
    try {
        const std::string name = txtName->text().toStdString();
        const std::string number = txtContactNo->text().toStdString();
        if (strMode == QLatin1String("edit") && m_shown) {
            // A box the user left as it was is not written: the file keeps its
            // bytes, which may be no valid text (a name in another encoding).
            const auto changed = [](const QLineEdit* box, const QString& shown, const std::string& typed) {
                return box->text() == shown ? std::nullopt : std::optional<std::string_view>(typed);
            };
            saved = m_shown->id;
            if (!m_database->UpdateContact(saved, changed(txtName, m_shown->name, name),
                                           changed(txtContactNo, m_shown->number, number)))
                // The contact being edited is gone (another program deleted
                // it): keep what was typed as a new contact.
                saved = m_database->InsertContact(name, number);
        } else {
            // "add", or an edit whose contact Clear Records erased meanwhile.
            saved = m_database->InsertContact(name, number);
        }
    } catch (const DatabaseError& error) {
        // Nothing was written: stay in the editing state with the typed text.
        ReportDatabaseError(error);
        return;
    }
    // The boxes keep the saved contact, now with the id the file gave it.
    ShowSaved(saved);
    SetBrowseButtons();
    RelistAfterWrite("The contact was saved");
    frmSearch->setEnabled(true);
    frmDets->setEnabled(false);
    SelectShown();
    listahan->setFocus();
}

void frmContacts::btnCancel_Click()
{
    RelistIfStale();
    frmSearch->setEnabled(true);
    ClearDetails();
    frmDets->setEnabled(false);
    SetBrowseButtons();
    listahan->setFocus();
}

void frmContacts::btnDelete_Click()
{
    RelistIfStale();
    if (m_listModel->rowCount() == 0 || !m_shown) {
        ShowMessage("No record selected!", MessageStyle::Warning, "=)");
        return;
    }
    if (Ask("Gusto mo na bang burahin ito?", "Delete")) {
        try {
            m_database->DeleteContact(m_shown->id);
            ClearDetails();
            RelistAfterWrite("The contact was deleted");
        } catch (const DatabaseError& error) {
            ReportDatabaseError(error);
            RelistQuietly(); // so the list mirrors the table, if it can be read
        }
        listahan->setFocus();
    }
    if (m_listModel->rowCount() == 0)
        ClearDetails();
}

// --- menu commands and closing --------------------------------------------

void frmContacts::btnClose_Click()
{
    if (Ask("Gusto mo na ba talagang isarado ang program na ito?", "Contacts"))
        m_endProgram(0);
}

void frmContacts::mnuQuit_Click()
{
    btnClose_Click();
}

void frmContacts::mnuLinis_Click()
{
    RelistIfStale();
    if (!Ask("Do you really want to clear your records? All contacts will be erased!", "Clear Records"))
        return;
    try {
        m_database->DeleteAllContacts();
    } catch (const DatabaseError& error) {
        ReportDatabaseError(error);
        RelistQuietly();
        return;
    }
    ClearDetails();
    RelistAfterWrite("The records were cleared");
}

void frmContacts::mnuPrint_Click()
{
    ShowMessage("Ay! diko pa pala nalagay ito, kung gusto mo ikaw nalang gumawa nito?", MessageStyle::Information,
                "Contacts");
}

void frmContacts::mnuAbout_Click()
{
    ShowMessage("Basta ang alam ko lang, wala naman kwenta ang program na ito.\r\n-- Orvik :)",
                MessageStyle::Information, "Contacts");
}
