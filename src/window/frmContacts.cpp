#include "frmContacts.h"

#include "ContactListModel.h"
#include "ShowMessage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include <limits>

namespace {
bool Ask(const char* text, const char* title)
{
    return IsYes(ShowMessage(text, MessageStyle::YesNo, title));
}
} // namespace

std::int64_t IdValue(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        const int digit = text[at].unicode() - u'0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return 0; // no contact has an id this large
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::string ErrorText(const DatabaseError& error)
{
    return "Error " + std::to_string(error.code()) + ": " + error.what();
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
    m_database.ConnectDatabase();
    try {
        LoadContacts();
    } catch (const DatabaseError& error) {
        ReportDatabaseError(error);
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
    m_listModel->refill([this](const auto& onRow) { m_database.ReadAllContacts(onRow); });
}

void frmContacts::RelistAfterWrite(std::string_view done)
{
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
    const ContactRow row = m_listModel->contact(selected.first().row());
    txtIDNo->setText(QString::fromStdString(row.IDNo));
    txtName->setText(QString::fromStdString(row.ConName));
    txtContactNo->setText(QString::fromStdString(row.ContactNo));
}

void frmContacts::SelectShown()
{
    const int row = txtIDNo->text().isEmpty() ? -1 : m_listModel->rowOfId(txtIDNo->text().toStdString());
    if (row < 0) {
        ClearHighlight();
        return;
    }
    const QModelIndex index = m_listModel->index(row, ContactListModel::NameColumn);
    listahan->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                           | QItemSelectionModel::Rows);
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
    // A contact is shown exactly when its id is; a stored name may be empty.
    if (txtIDNo->text().isEmpty()) {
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

    QString savedId = txtIDNo->text();
    try {
        const std::string name = txtName->text().toStdString();
        const std::string number = txtContactNo->text().toStdString();
        if (strMode == QLatin1String("add"))
            savedId = QString::number(m_database.InsertContact(name, number));
        else if (strMode == QLatin1String("edit") && !m_database.UpdateContact(IdValue(savedId), name, number))
            // The contact being edited is gone (Clear Records meanwhile, or
            // another program): keep what was typed as a new contact.
            savedId = QString::number(m_database.InsertContact(name, number));
    } catch (const DatabaseError& error) {
        // Nothing was written: stay in the editing state with the typed text.
        ReportDatabaseError(error);
        return;
    }
    // The boxes keep the saved contact, now with the id the file gave it.
    txtIDNo->setText(savedId);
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
    if (m_listModel->rowCount() == 0 || txtIDNo->text().isEmpty()) {
        ShowMessage("No record selected!", MessageStyle::Warning, "=)");
        return;
    }
    if (Ask("Gusto mo na bang burahin ito?", "Delete")) {
        try {
            m_database.DeleteContact(IdValue(txtIDNo->text()));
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
        m_database.DeleteAllContacts();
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
    ShowMessage("Basta ang alam ko lang, wala naman kwenta ang program na ito.\r\n-- Orvik :)", MessageStyle::Information,
        "Contacts");
}
