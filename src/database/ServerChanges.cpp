// Following others' changes through the table's change log
// (tblcontacts_changes, written by the change trigger): which rows changed
// since the snapshot of the list's last read, read by the transactions'
// visibility rather than by a counter, since ids given in one order may be
// committed in another.
#include "ServerContacts.h"

#include <libpq-fe.h>

#include <chrono>

namespace {
// A list that has not followed for longer than this may have missed entries
// the trigger pruned (it keeps ten minutes).
constexpr auto kLogKept = std::chrono::minutes(5);
// More changed rows than this are read faster whole.
constexpr int kMostFollowed = 5000;
// The log's entries that the snapshot $1 did not see, but the store's own
// transactions ($2, an array).
constexpr const char* kUnseen = "FROM tblcontacts_changes WHERE xid >= txid_snapshot_xmin($1::txid_snapshot) "
                                "AND NOT txid_visible_in_snapshot(xid, $1::txid_snapshot) "
                                "AND NOT xid = ANY($2::bigint[])";

std::string ArrayOf(const std::vector<std::string>& transactions)
{
    std::string array = "{";
    for (const std::string& transaction : transactions)
        array += (array.size() > 1 ? "," : "") + transaction;
    return array + "}";
}
} // namespace

void ServerContacts::LookForChangeLog()
{
    m_loggedOn = 0;
    m_pooled = false;
    Parameters facts;
    facts.add(kChangeTrigger);
    facts.add(kChangeFunctionBody);
    // A pooler hands out its own process id at start-up; the server's own
    // differs then.
    const ServerResult found(
        RunCommand("SELECT to_regclass('tblcontacts_changes') IS NOT NULL AND EXISTS (SELECT 1 FROM pg_trigger g "
                   "JOIN pg_proc p ON p.oid = g.tgfoid WHERE g.tgrelid = to_regclass('tblcontacts') AND g.tgname = $1 "
                   "AND p.prosrc = $2), pg_backend_pid()",
                   facts));
    if (PQntuples(found.get()) != 1 || PQnfields(found.get()) != 2)
        return;
    m_pooled = std::atoi(PQgetvalue(found.get(), 0, 1)) != PQbackendPID(m_server.handle());
    if (std::string_view(PQgetvalue(found.get(), 0, 0)) == "t")
        m_loggedOn = m_server.serial();
}

bool ServerContacts::LoggedNow() const
{
    return m_loggedOn != 0 && m_loggedOn == m_server.serial() && !m_server.lost();
}

void ServerContacts::Synced(std::string snapshot)
{
    m_snapshot = std::move(snapshot);
    m_snapshotOn = m_server.serial();
    m_syncedAt = std::chrono::steady_clock::now();
    m_ownTransactions.clear(); // all of them are in that snapshot
}

void ServerContacts::NoteOwnTransaction()
{
    if (!LoggedNow())
        return;
    const ServerResult own = m_server.Run("SELECT txid_current()", {}, Reconnect::Never);
    if (PQntuples(own.get()) == 1 && PQnfields(own.get()) == 1)
        m_ownTransactions.emplace_back(PQgetvalue(own.get(), 0, 0));
    // A list that long is asked of faster by a whole read, which begins anew.
    if (m_ownTransactions.size() > 1000) {
        m_ownTransactions.clear();
        m_snapshot.clear();
    }
}

bool ServerContacts::ChangesLogged()
{
    if (m_snapshot.empty() || m_snapshotOn != m_server.serial())
        return true;
    Parameters parameters;
    parameters.add(m_snapshot);
    parameters.add(ArrayOf(m_ownTransactions));
    try {
        const ServerResult any
            = RunCommand((std::string("SELECT EXISTS (SELECT 1 ") + kUnseen + ")").c_str(), parameters);
        return PQntuples(any.get()) != 1 || std::string_view(PQgetvalue(any.get(), 0, 0)) != "f";
    } catch (const DatabaseError&) {
        return true; // cannot tell: a read says what is wrong
    }
}

bool ServerContacts::FollowChanges(const std::function<bool(const RowChange&)>& apply)
{
    if (!LoggedNow() || m_snapshot.empty() || m_snapshotOn != m_server.serial()
        || std::chrono::steady_clock::now() - m_syncedAt > kLogKept)
        return false;
    Parameters parameters;
    parameters.add(m_snapshot);
    parameters.add(ArrayOf(m_ownTransactions));
    const std::string changed = std::string("WITH changed AS (SELECT DISTINCT idno ")
        + kUnseen
        // Each row looked up by its key (OFFSET 0 keeps the planner from
        // turning the lookups into a join that reads the whole table).
        + ") SELECT c.idno, t.IDNo IS NOT NULL, t.ConName, t.ContactNo FROM changed c "
          "LEFT JOIN LATERAL (SELECT IDNo, ConName, ContactNo FROM tblContacts WHERE IDNo = c.idno OFFSET 0) t ON true "
          "ORDER BY c.idno NULLS FIRST LIMIT "
        + std::to_string(kMostFollowed + 1);
    // What was notified up to now is in the rows read next.
    NotifiedElsewhere();
    m_changed = false;
    m_server.Begin(ServerConnection::Snapshot::Repeatable);
    ServerResult snapshot, rows;
    try {
        if (m_snapshotOn != m_server.serial())
            throw DatabaseError("08006", "the connection was made again"); // to another server, maybe
        snapshot = m_server.Run("SELECT txid_current_snapshot()::text", {}, Reconnect::Never);
        rows = m_server.Run(changed.c_str(), parameters, Reconnect::Never);
        m_server.Run("COMMIT", {}, Reconnect::Never);
    } catch (const DatabaseError&) {
        m_changed = true;
        m_server.RollBackQuietly();
        return false;
    }
    PGresult* r = rows.get();
    const int count = PQntuples(r);
    // A Null id: the trigger did not list the rows (all cleared, or many).
    if (PQnfields(r) != 4 || count > kMostFollowed || (count > 0 && PQgetisnull(r, 0, 0))) {
        m_changed = true;
        return false;
    }
    Synced(PQgetvalue(snapshot.get(), 0, 0));
    m_changed = false;
    m_readOn = m_server.serial();
    for (int row = 0; row < count; ++row) {
        RowChange change;
        change.id = ContactId{ContactId::Kind::Integer, PQgetvalue(r, row, 0)};
        if (std::string_view(PQgetvalue(r, row, 1)) == "t") {
            change.kind = RowChange::Kind::Replaced;
            change.name.assign(PQgetvalue(r, row, 2), std::size_t(PQgetlength(r, row, 2)));
            change.number.assign(PQgetvalue(r, row, 3), std::size_t(PQgetlength(r, row, 3)));
        } else {
            change.kind = RowChange::Kind::Removed;
        }
        if (!apply(change))
            return false;
    }
    return true;
}
