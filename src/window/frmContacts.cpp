#include "frmContacts.h"

#include "ContactListModel.h"
#include "FirstFill.h"
#include "InputDuringWait.h"
#include "ShowMessage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <memory>
#include <optional>

namespace {
// How often the window looks for others' changes to the contacts.
constexpr int kFollowIntervalMs = 1000;

bool Ask(const std::string& text, const char* title)
{
    return IsYes(ShowMessage(text, MessageStyle::YesNo, title));
}

// A name or number as a message quotes it: the start of a long one.
std::string Quoted(const QString& text)
{
    constexpr int kQuotedCharacters = 200;
    const QString start = text.size() > kQuotedCharacters ? text.left(kQuotedCharacters) + QChar(0x2026) : text;
    return "\"" + start.toStdString() + "\"";
}

std::string VersionText(const QString& name, const QString& number)
{
    return Quoted(name) + ", " + Quoted(number);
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
    tmrFollow = new QTimer(this);
    tmrFollow->setObjectName(QStringLiteral("tmrFollow"));
    tmrFollow->setInterval(kFollowIntervalMs);
    ConnectCommands();
}

frmContacts::~frmContacts()
{
    m_stopFollowing = true;
    if (m_follower.joinable())
        m_follower.join();
}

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
    connect(tmrFollow, &QTimer::timeout, this, &frmContacts::tmrFollow_Timer);
}

bool frmContacts::Load()
{
    FirstFill first = FirstFill::Start();
    return Load(first);
}

bool frmContacts::Load(FirstFill& first)
{
    move(0, 0);
    frmSearch->setEnabled(true);
    frmDets->setEnabled(false);
    SetBrowseButtons();
    SetupList();
    try {
        FillFrom(first.take());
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
    tmrFollow->start();
    return true;
}

void frmContacts::FillFrom(FirstFill::Outcome&& outcome)
{
    if (!outcome.store) {
        // Shown as the connection warning; the error follows with the reason.
        m_database = ReportConnectFailure(*outcome.failure);
        throw *outcome.failure;
    }
    m_database = std::move(outcome.store);
    if (outcome.failure)
        throw *outcome.failure;
    m_listModel->show(std::move(*outcome.rows));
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
    ++m_listGeneration;
    m_listModel->refill([this](const auto& onRow) { m_database->ReadAllContacts(onRow); }, m_database->ReadSizeHint());
}

void frmContacts::RelistAfterWrite(std::string_view done)
{
    ++m_listGeneration;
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
    // A refill that a command waits for; the list following others' changes
    // by itself drops nothing the user types meanwhile.
    const InputDuringWait wait;
    LoadContacts();
    m_listStale = false;
    ForgetShownIfGone();
    SelectShown();
}

void frmContacts::ForgetShownIfGone()
{
    // Browsing a contact someone else deleted: the boxes empty, as after a
    // Delete of the window's own. While editing, Save asks what to do.
    if (m_shown && frmSearch->isEnabled() && m_listModel->rowOfId(m_shown->id) < 0)
        ClearDetails();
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
    m_shown = ShownContact{
        m_listModel->id(row), txtName->text(), txtContactNo->text(), {contact.ConName, contact.ContactNo}};
}

void frmContacts::ShowSaved(const ContactId& id, const StoredText& stored)
{
    txtIDNo->setText(QString::fromStdString(id.value));
    m_shown = ShownContact{id, txtName->text(), txtContactNo->text(), stored};
}

void frmContacts::ShowStored(const ContactId& id, const StoredText& stored)
{
    txtName->setText(QString::fromStdString(stored.name));
    txtContactNo->setText(QString::fromStdString(stored.number));
    ShowSaved(id, stored);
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

bool frmContacts::IsClickChangingNoRow(const QObject* watched, const QEvent* event) const
{
    if (watched != listahan->viewport())
        return false;
    // The press would take the highlight off: on the blank part at once, on
    // the highlighted row when the button is let go below the rows (a drag).
    // The release, which shows the highlighted contact, is left to the view.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;
    const QModelIndex row = listahan->indexAt(static_cast<const QMouseEvent*>(event)->position().toPoint());
    return !row.isValid() || listahan->selectionModel()->isRowSelected(row.row(), row.parent());
}

void frmContacts::KeepCtrlFromTakingTheHighlightOff(const QObject* watched, QEvent* event) const
{
    // Ctrl with a click or Space on the highlighted row would take the
    // highlight off while the boxes keep the contact. The list highlights
    // one row or none, so Ctrl has nothing to add there.
    const QEvent::Type type = event->type();
    const bool click = watched == listahan->viewport()
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseButtonDblClick);
    const bool space = watched == listahan && type == QEvent::KeyPress
        && (static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Space
            || static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Select);
    if (click || space) {
        auto* input = static_cast<QInputEvent*>(event);
        input->setModifiers(input->modifiers() & ~Qt::ControlModifier);
    }
}

void frmContacts::KeepListWithoutFocusBand()
{
    // Gaining the focus with no current row, the view would make the first
    // row current without selecting it: a focus band on a contact not shown,
    // and the first Down would then skip that contact. Setting "no row" on
    // the view itself tells it a current row has been chosen.
    if (!listahan->currentIndex().isValid() && listahan->selectionModel()->selectedRows().isEmpty())
        listahan->setCurrentIndex(QModelIndex());
}

bool frmContacts::MoveForListKey(const QKeyEvent* key)
{
    const int rows = m_listModel->rowCount();
    if (rows == 0)
        return false;
    const bool highlighted = !listahan->selectionModel()->selectedRows().isEmpty();
    // A table's Home and End go along the row, its Left and Right from cell
    // to cell; in this list the row is the contact and the name its cell.
    // With no row highlighted the view would start from the first row
    // whatever the key; End means the last contact, every other way of
    // moving the first one.
    int row = 0;
    switch (key->key()) {
    case Qt::Key_End:
        row = rows - 1;
        break;
    case Qt::Key_Home:
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (highlighted) {
            QScrollBar* const bar = listahan->horizontalScrollBar();
            const bool forward = (key->key() == Qt::Key_Right) != listahan->isRightToLeft();
            bar->setValue(bar->value() + (forward ? bar->singleStep() : -bar->singleStep()));
            return true;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (highlighted)
            return false;
        break;
    default:
        return false;
    }
    const QModelIndex index = m_listView->index(row, 0);
    listahan->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    listahan->scrollTo(index);
    ShowSelected();
    return true;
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
    KeepCtrlFromTakingTheHighlightOff(watched, event);
    if (listahan->isEnabled() && IsClickChangingNoRow(watched, event)) {
        listahan->setFocus(Qt::MouseFocusReason);
        return true; // the highlight stays with the contact the boxes show
    }
    if (watched == listahan && type == QEvent::FocusIn)
        KeepListWithoutFocusBand();
    if (listahan->isEnabled() && watched == listahan && type == QEvent::KeyPress
        && MoveForListKey(static_cast<const QKeyEvent*>(event)))
        return true;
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
    EditSaved outcome = EditSaved::Saved;
    StoredText stored;
    try {
        const std::string name = txtName->text().toStdString();
        const std::string number = txtContactNo->text().toStdString();
        stored = {name, number};
        if (strMode == QLatin1String("edit") && m_shown) {
            outcome = SaveOverShown(name, number, saved);
            if (outcome == EditSaved::Saved)
                stored = m_shown->stored;
        } else {
            // "add", or an edit whose contact Clear Records erased meanwhile.
            const InputDuringWait wait;
            saved = m_database->InsertContact(name, number);
        }
    } catch (const DatabaseError& error) {
        // Nothing was written, or the server cannot tell yet: stay in the
        // editing state with the typed text, and where the connection was
        // lost show what the server holds now.
        ReportDatabaseError(error);
        if (error.number() == "08006")
            RelistQuietly();
        return;
    }
    if (outcome == EditSaved::StillEditing) {
        txtName->setFocus(); // back to the typing, not to the button
        return;
    }
    // The boxes keep the saved contact, now with the id the file gave it, or
    // show the other version the user chose to keep.
    if (outcome == EditSaved::Saved)
        ShowSaved(saved, stored);
    SetBrowseButtons();
    if (outcome == EditSaved::Saved)
        RelistAfterWrite("The contact was saved");
    else
        RelistQuietly();
    frmSearch->setEnabled(true);
    frmDets->setEnabled(false);
    SelectShown();
    listahan->setFocus();
}

frmContacts::EditSaved frmContacts::SaveOverShown(const std::string& name, const std::string& number, ContactId& saved)
{
    for (;;) {
        // A box the user left as it was is not written: the file keeps its
        // bytes, which may be no valid text (a name in another encoding).
        const bool nameTyped = txtName->text() != m_shown->name;
        const bool numberTyped = txtContactNo->text() != m_shown->number;
        // Only the store's own waits drop input: the questions below take theirs.
        const EditResult result = [&] {
            const InputDuringWait wait;
            return m_database->UpdateContact(m_shown->id, m_shown->stored,
                                             nameTyped ? std::optional<std::string_view>(name) : std::nullopt,
                                             numberTyped ? std::optional<std::string_view>(number) : std::nullopt);
        }();
        switch (result.outcome) {
        case EditResult::Outcome::Saved:
            saved = m_shown->id;
            m_shown->stored = {nameTyped ? name : m_shown->stored.name, numberTyped ? number : m_shown->stored.number};
            return EditSaved::Saved;
        case EditResult::Outcome::DeletedMeanwhile:
            if (!Ask("Someone else deleted this contact while you were editing it.\r\n"
                     "Save what you typed as a new contact?",
                     "Seyb"))
                return EditSaved::StillEditing;
            {
                const InputDuringWait wait;
                saved = m_database->InsertContact(name, number);
            }
            m_shown->stored = {name, number};
            return EditSaved::Saved;
        case EditResult::Outcome::ChangedMeanwhile: {
            if (result.now == StoredText{name, number}) {
                // Changed to just what was typed: there is nothing to overwrite.
                saved = m_shown->id;
                m_shown->stored = result.now;
                return EditSaved::Saved;
            }
            const QString theirName = QString::fromStdString(result.now.name);
            const QString theirNumber = QString::fromStdString(result.now.number);
            if (!Ask("Someone else changed this contact while you were editing it.\r\n"
                     "Now saved: "
                         + VersionText(theirName, theirNumber)
                         + "\r\nYou typed: " + VersionText(txtName->text(), txtContactNo->text())
                         + "\r\nSave what you typed over it? (No keeps the other version.)",
                     "Seyb")) {
                ShowStored(m_shown->id, result.now);
                return EditSaved::KeptOtherVersion;
            }
            // Yours over theirs: the next try is saved over the version the
            // question showed, and asks again if that too changed meanwhile.
            m_shown->name = theirName;
            m_shown->number = theirNumber;
            m_shown->stored = result.now;
            break;
        }
        }
    }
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
            if (DeleteOverShown()) {
                ClearDetails();
                RelistAfterWrite("The contact was deleted");
            } else {
                RelistQuietly();
            }
        } catch (const DatabaseError& error) {
            ReportDatabaseError(error);
            RelistQuietly(); // so the list mirrors the table, if it can be read
        }
        listahan->setFocus();
    }
    if (m_listModel->rowCount() == 0)
        ClearDetails();
}

bool frmContacts::DeleteOverShown()
{
    for (;;) {
        const EditResult result = [&] {
            const InputDuringWait wait;
            return m_database->DeleteContact(m_shown->id, m_shown->stored);
        }();
        if (result.outcome != EditResult::Outcome::ChangedMeanwhile)
            return true; // deleted, or gone already
        const QString theirName = QString::fromStdString(result.now.name);
        const QString theirNumber = QString::fromStdString(result.now.number);
        if (!Ask("Someone else changed this contact since it was shown.\r\n"
                 "Now saved: "
                     + VersionText(theirName, theirNumber) + "\r\nShown: " + VersionText(m_shown->name, m_shown->number)
                     + "\r\nDelete it all the same? (No keeps it, and shows it as it is now.)",
                 "Delete")) {
            ShowStored(m_shown->id, result.now);
            return false;
        }
        // Deleted over the version the question showed, and asked again if that too changed meanwhile.
        m_shown->name = theirName;
        m_shown->number = theirNumber;
        m_shown->stored = result.now;
    }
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
        const InputDuringWait wait;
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
