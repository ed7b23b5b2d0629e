// Following others' changes to the contacts: another program on the file,
// another computer on the server. The list is read again by itself once the
// place says it changed, on a connection and a thread of its own where the
// place offers one; the boxes, and what is typed in them, stay as they are.
#include "ContactListModel.h"
#include "frmContacts.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

#include <memory>
#include <optional>

void frmContacts::tmrFollow_Timer()
{
    FollowChangesElsewhere();
}

void frmContacts::FollowChangesElsewhere()
{
    // Not while a message box waits for an answer: a command is under way.
    // One read at a time.
    if (QApplication::activeModalWidget() || m_following)
        return;
    // Asked in this order: a server that lost its connection, or has no
    // change trigger, answers "changed" but is not read again every second;
    // its list follows at the next command.
    if (!m_database->ChangedElsewhere() || !m_database->WatchesChanges())
        return;
    try {
        if (!FollowChangedRows())
            FollowOffThread();
    } catch (const DatabaseError&) {
        // Unreadable for now (a lock, a lost connection): the next tick or
        // command tries again, and a command reports what is wrong.
    }
}

bool frmContacts::FollowChangedRows()
{
    // Only the rows that changed, where the place can tell them: a million
    // rows are not read again for one.
    const bool followed = m_database->FollowChanges([this](ContactStore::RowChange change) {
        if (change.kind == ContactStore::RowChange::Kind::Replaced && m_listModel->rowOfId(change.id) < 0)
            change.kind = ContactStore::RowChange::Kind::Appended;
        return m_listModel->follow(change);
    });
    if (!followed)
        return false;
    m_listStale = false;
    ForgetShownIfGone();
    if (!m_shown || m_listModel->rowOfId(m_shown->id) < 0)
        ClearHighlight();
    return true;
}

namespace {
// A read given up because the window goes.
struct FollowStopped {};
} // namespace

struct frmContacts::Followed {
    std::unique_ptr<ContactStore> reader; // kept for the next read unless it failed
    std::optional<ContactListModel::Rows> rows;
    std::optional<DatabaseError> failure;
    std::int64_t mark = 0;
    std::uint64_t generation = 0;
};

void frmContacts::FollowOffThread()
{
    ContactStore::ReaderOpener open;
    if (!m_reader) {
        open = m_database->OpensReader();
        if (!open) {
            RelistKeepingView();
            return;
        }
    }
    auto followed = std::make_shared<Followed>();
    followed->mark = m_database->ReadMark();
    followed->generation = m_listGeneration;
    followed->reader = std::move(m_reader);
    const std::size_t sizeHint = m_database->ReadSizeHint();
    if (m_follower.joinable())
        m_follower.join(); // the last read, which has handed over its rows already
    m_following = true;
    m_follower = std::thread([this, followed, sizeHint, open = std::move(open)] {
        try {
            if (!followed->reader)
                followed->reader = open([this] { return m_stopFollowing.load(std::memory_order_relaxed); });
            ContactStore& reader = *followed->reader;
            followed->rows.emplace(ContactListModel::read(
                [this, &reader](const auto& onRow) {
                    reader.ReadAllContacts([this, &onRow](const ContactRowView& row) {
                        if (m_stopFollowing.load(std::memory_order_relaxed))
                            throw FollowStopped{};
                        onRow(row);
                    });
                },
                sizeHint));
        } catch (const DatabaseError& error) {
            followed->failure = error;
        } catch (const FollowStopped&) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, followed] { TakeFollowedRows(*followed); }, Qt::QueuedConnection);
    });
}

void frmContacts::TakeFollowedRows(Followed& followed)
{
    m_following = false;
    if (!followed.failure)
        m_reader = std::move(followed.reader); // opened anew at the next tick otherwise (a file replaced, say)
    // A command refilled or changed the list since the read began, and its
    // rows stand; or one is under way now. The store still says "changed"
    // until rows read after the change are shown: the next tick reads again.
    if (followed.generation != m_listGeneration || QApplication::activeModalWidget())
        return;
    if (followed.failure)
        return;
    try {
        KeepingView([this, &followed] { m_listModel->show(std::move(*followed.rows)); });
    } catch (const DatabaseError&) {
        return; // rows that do not fit: a command reports that
    }
    m_database->AdoptRead(followed.mark);
}

void frmContacts::RelistKeepingView()
{
    KeepingView([this] { LoadContacts(); });
}

void frmContacts::KeepingView(const std::function<void()>& refill)
{
    // The user may have scrolled away from the contact shown; the list stays
    // where it was. The highlight stays on its contact: a press or a key in
    // progress has moved it to the row that its release shows, which may not
    // be the contact shown before.
    QScrollBar* const scroll = listahan->verticalScrollBar();
    const int top = scroll->value();
    std::optional<ContactId> kept;
    if (const QModelIndexList rows = listahan->selectionModel()->selectedRows(); !rows.isEmpty())
        kept = m_listModel->id(rows.first().row());
    else if (m_shown)
        kept = m_shown->id;
    refill();
    m_listStale = false;
    ForgetShownIfGone();
    const int row = kept ? m_listModel->rowOfId(*kept) : -1;
    if (row < 0)
        ClearHighlight();
    else
        listahan->selectionModel()->setCurrentIndex(m_listView->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scroll->setValue(top);
}
