#include "frmContacts.h"

#include "ContactListModel.h"
#include "ShowMessage.h"

#include <QCoreApplication>
#include <QEvent>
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

void ReportDatabaseError(const DatabaseError& error)
{
    const std::string text = "Error " + std::to_string(error.code()) + ": " + error.what();
    ShowMessage(text, MessageStyle::Error, "Contacts");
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

bool frmContacts::ReloadAfterWrite(bool reportFailure)
{
    try {
        LoadContacts();
        return true;
    } catch (const DatabaseError& error) {
        if (reportFailure)
            ReportDatabaseError(error);
        return false;
    }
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

void frmContacts::ShowContact(const QString& id)
{
    const int row = m_listModel->rowOfId(id.toStdString());
    if (row < 0) {
        ClearDetails();
        return;
    }
    const QModelIndex index = m_listModel->index(row, ContactListModel::NameColumn);
    listahan->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                           | QItemSelectionModel::Rows);
    listahan->scrollTo(index);
    ShowSelected();
}

void frmContacts::ClearDetails()
{
    txtName->clear();
    txtContactNo->clear();
    txtIDNo->clear();
}

bool frmContacts::eventFilter(QObject* watched, QEvent* event)
{
    // The list shows the selected contact on a click, and on both the press
    // and the release of a key, so arrow keys show the new row on release.
    const QEvent::Type type = event->type();
    if ((watched == listahan && (type == QEvent::KeyPress || type == QEvent::KeyRelease))
        || (watched == listahan->viewport() && type == QEvent::MouseButtonRelease))
        ShowSelected();
    return QMainWindow::eventFilter(watched, event);
}

// --- record commands ------------------------------------------------------

void frmContacts::btnNew_Click()
{
    strMode = QStringLiteral("add");
    ClearDetails();
    EnterEditState();
    txtName->setFocus();
}

void frmContacts::btnEdit_Click()
{
    strMode = QStringLiteral("edit");
    if (txtName->text().isEmpty()) {
        ShowMessage("Please record to edit.", MessageStyle::Warning, "Error");
        return;
    }
    EnterEditState();
    txtName->setFocus();
    txtName->selectAll(); // ready to be typed over
}

void frmContacts::btnSave_Click()
{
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
    SetBrowseButtons();
    const bool listed = ReloadAfterWrite();
    frmSearch->setEnabled(true);
    frmDets->setEnabled(false);
    if (listed)
        ShowContact(savedId);
    else
        txtIDNo->setText(savedId); // the boxes still show the saved contact
}

void frmContacts::btnCancel_Click()
{
    frmSearch->setEnabled(true);
    ClearDetails();
    frmDets->setEnabled(false);
    SetBrowseButtons();
}

void frmContacts::btnDelete_Click()
{
    if (m_listModel->rowCount() == 0 || txtIDNo->text().isEmpty()) {
        ShowMessage("No record selected!", MessageStyle::Warning, "=)");
        return;
    }
    if (Ask("Gusto mo na bang burahin ito?", "Delete")) {
        try {
            m_database.DeleteContact(IdValue(txtIDNo->text()));
            ClearDetails();
            ReloadAfterWrite();
        } catch (const DatabaseError& error) {
            ReportDatabaseError(error);
            ReloadAfterWrite(false); // so the list mirrors the table, if it can be read
        }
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
    if (!Ask("Do you really want to clear your records? All contacts will be erased!", "Clear Records"))
        return;
    try {
        m_database.DeleteAllContacts();
    } catch (const DatabaseError& error) {
        ReportDatabaseError(error);
        ReloadAfterWrite(false);
        return;
    }
    ReloadAfterWrite();
    ClearDetails();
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
