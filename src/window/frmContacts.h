#pragma once

#include "ContactStore.h"
#include "DatabaseError.h"
#include "FirstFill.h"

#include <QMainWindow>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class ContactListModel;
class VisibleContactColumns;
class QAction;
class QEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

// The program's one window: the contact list above, the details of one
// contact below, the command buttons along the bottom and a menu bar.
class frmContacts : public QMainWindow {
    Q_OBJECT
public:
    explicit frmContacts(QWidget* parent = nullptr);
    ~frmContacts() override;

    // The start-up sequence. Returns false when the contact list cannot be
    // filled (no database, no table): the error has been shown and the program
    // has nothing to work on. The list is filled from first, begun before
    // the window was built; Load() begins it itself.
    bool Load(FirstFill& first);
    bool Load();

    // How the program ends after Close or Quit is confirmed; tests replace it.
    void setEndProgram(std::function<void(int status)> endProgram) { m_endProgram = std::move(endProgram); }

    // Rebuilds the list from the contact file; throws DatabaseError and then
    // keeps the old rows.
    void LoadContacts();
    // Copies the contact selected in the list into the detail boxes.
    void ShowSelected();

    const QString& mode() const { return strMode; }
    ContactListModel* listModel() const { return m_listModel; }
    // Where the contacts are; there is one once Load has run.
    ContactStore& database() { return *m_database; }

private slots:
    void btnNew_Click();
    void btnEdit_Click();
    void btnSave_Click();
    void btnCancel_Click();
    void btnDelete_Click();
    void btnClose_Click();
    void mnuQuit_Click();
    void mnuLinis_Click();
    void mnuPrint_Click();
    void mnuAbout_Click();
    void tmrFollow_Timer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building the window (frmContactsLayout.cpp).
    void BuildControls();
    void BuildMenus();
    void ConnectCommands();
    // Takes the store and the rows of a fill begun before the window was
    // built; throws DatabaseError where connecting or reading failed.
    void FillFrom(FirstFill::Outcome&& outcome);

    void SetBrowseButtons();
    void SetEditButtons();
    void EnterEditState();
    void SetupList();
    // Empties the boxes and takes the highlight off the list.
    void ClearDetails();
    void ClearHighlight();
    // How the list answers the user while it highlights no row, or when a
    // click misses every row or falls on the highlighted one.
    bool IsClickChangingNoRow(const QObject* watched, const QEvent* event) const;
    void KeepCtrlFromTakingTheHighlightOff(const QObject* watched, QEvent* event) const;
    void KeepListWithoutFocusBand();
    // The keys that move in a list: Home and End go to the first and the
    // last contact, Left and Right scroll sideways.
    bool MoveForListKey(const QKeyEvent* key);
    // Gives the contact in the boxes the id it was saved under, and what the
    // place now holds for it.
    void ShowSaved(const ContactId& id, const StoredText& stored);
    // Highlights the row of the contact the boxes show, or none if unlisted.
    void SelectShown();
    // Refills the list and highlights the contact shown; throws DatabaseError.
    void Relist();
    // Brings the list up to date after a committed write: the write alone
    // when nothing else changed the table, else a refill, whose failure is
    // reported as such, and the list is read again at the next command.
    void RelistAfterWrite(std::string_view done);
    // Refills the list where that last failed, and RelistQuietly always;
    // a failure leaves the rows as they are, unreported.
    void RelistIfStale();
    void RelistQuietly();

    // Others' changes to the contacts (another computer, another program on
    // the file): the list is read again by itself once the place says it
    // changed; the boxes, and what is typed in them, stay as they are
    // (frmContactsFollow.cpp).
    void FollowChangesElsewhere();
    // The rows read on a reader of the store's own, on a thread of its own;
    // the window's thread only takes them once they are all read.
    void FollowOffThread();
    struct Followed;
    void TakeFollowedRows(Followed& followed);
    void RelistKeepingView();
    // Refills the list by refill, keeping the highlight on its contact (a
    // press or key in progress may have moved it off the contact shown) and
    // the list where it was.
    void KeepingView(const std::function<void()>& refill);
    void ForgetShownIfGone();
    // The rows others changed, taken in without a whole read; false where a refill is due.
    bool FollowChangedRows();

    // How a Save in the "edit" mode went.
    enum class EditSaved { Saved, KeptOtherVersion, StillEditing };
    // Saves the boxes over the contact as it was shown; where someone else
    // changed or deleted it meanwhile, the user chooses what happens.
    EditSaved SaveOverShown(const std::string& name, const std::string& number, ContactId& saved);
    // Deletes the contact shown while it holds what was shown; where someone
    // else changed it meanwhile, the user chooses. False: it was kept.
    bool DeleteOverShown();
    // Shows the contact as it is stored now, in place of what was typed.
    void ShowStored(const ContactId& id, const StoredText& stored);

    std::unique_ptr<ContactStore> m_database; // the file or the server, on the window's behalf
    QString strMode;
    bool m_listStale = false; // the last write's list refill failed
    // The contact in the boxes: its id exactly as the file holds it (the
    // text of txtIDNo is only how the list shows it), the texts shown, to
    // tell which box the user changed, and the bytes stored then, which an
    // edit is saved over only while they are still there.
    struct ShownContact {
        ContactId id;
        QString name;
        QString number;
        StoredText stored;
    };
    std::optional<ShownContact> m_shown;
    std::function<void(int)> m_endProgram;
    QTimer* tmrFollow = nullptr;            // looks for others' changes about once a second
    std::unique_ptr<ContactStore> m_reader; // reads others' changes away from the window's thread
    std::thread m_follower;                 // the read under way on it
    std::atomic<bool> m_stopFollowing{false};
    bool m_following = false;
    // Counts the list's refills and own changes: a read that began before
    // the last of them shows nothing.
    std::uint64_t m_listGeneration = 0;

    QGroupBox* frmSearch = nullptr;
    QTableView* listahan = nullptr;
    ContactListModel* m_listModel = nullptr;
    VisibleContactColumns* m_listView = nullptr; // what listahan shows of it
    QGroupBox* frmDets = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtName = nullptr;
    QLineEdit* txtContactNo = nullptr;
    QLineEdit* txtIDNo = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnCancel = nullptr;
    QAction* mnuPrint = nullptr;
    QAction* mnuQuit = nullptr;
    QAction* mnuLinis = nullptr;
    QAction* mnuAbout = nullptr;
};

// "Error N: text", as failures of the contact file are shown.
std::string ErrorText(const DatabaseError& error);
// Reports a failed read or write of the contact file with its number and text.
void ReportDatabaseError(const DatabaseError& error);
