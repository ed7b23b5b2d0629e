#include "ServerContacts.h"

#include "DatabaseError.h"
#include "ServerSettings.h"

#include <libpq-fe.h>

#include <cstring>
#include <vector>

namespace {

static_assert(std::string_view(ServerContacts::kChangeTriggerSql).find(ServerContacts::kChangeFunctionBody)
                  != std::string_view::npos,
              "the trigger's function is the body looked for");
using Result = ServerResult;
constexpr const char* kConnectionFailure = ServerConnection::kConnectionFailure;

std::string IdOf(const ContactId& id)
{
    // A table made by hand may hold rows without an id; no command can aim at one of them.
    if (id.kind == ContactId::Kind::Null)
        throw DatabaseError("22004",
                            "this contact has no IDNo on the server, so it cannot be told apart from the "
                            "others; nothing was changed");
    // A server's ids are its own whole numbers; anything else names no contact there.
    if (id.kind != ContactId::Kind::Integer)
        throw DatabaseError("22023",
                            "this contact's IDNo '" + id.value
                                + "' is not one of the server's; "
                                  "nothing was changed");
    return id.value;
}

// Several rows answer to one id only in a table made by hand; a change meant
// for one contact must not reach the others.
DatabaseError SharedIdRefusal(std::string_view rows)
{
    return DatabaseError("21000",
                         std::string(rows)
                             + " contacts have this IDNo on the server, so it cannot tell them apart; "
                               "nothing was changed");
}
} // namespace

ServerContacts::ServerContacts(const std::string& connection) : m_server(connection) {}

ServerContacts::~ServerContacts() = default;

bool ServerContacts::isOpen() const
{
    return m_server.isOpen();
}

ServerResult ServerContacts::RunCommand(const char* sql, const Parameters& parameters, const RowHandler* onRow,
                                        bool write)
{
    return m_server.RunCommand(sql, parameters, onRow,
                               write ? std::function<void()>([this] { NoteOwnTransaction(); })
                                     : std::function<void()>());
}

void ServerContacts::ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow)
{
    m_lastWrite = {};
    ListenForChanges();
    NotifiedElsewhere(); // what was notified before this read, it reads
    // A server table has no store order; IDNo order is the file's order for
    // this program's files, so both lists read the same. The rows are handed
    // on one by one as they arrive, so the whole list is never held here as
    // well as in the window.
    const RowHandler handOn = [&onRow](const PGresult* r) {
        if (PQnfields(r) != 3)
            throw DatabaseError("42703",
                                "tblContacts on the server does not give the three columns "
                                "IDNo, ConName and ContactNo");
        onRow({{PQgetvalue(r, 0, 0), std::size_t(PQgetlength(r, 0, 0))},
               {PQgetvalue(r, 0, 1), std::size_t(PQgetlength(r, 0, 1))},
               {PQgetvalue(r, 0, 2), std::size_t(PQgetlength(r, 0, 2))},
               PQgetisnull(r, 0, 0) ? ContactId::Kind::Null : ContactId::Kind::Integer});
    };
    constexpr const char* kRead = "SELECT IDNo, ConName, ContactNo FROM tblContacts ORDER BY IDNo";
    if (LoggedNow()) {
        // The rows and the snapshot they were read in, from which on the
        // change log tells what changed.
        m_server.Begin(ServerConnection::Snapshot::Repeatable);
        try {
            const Result snapshot = m_server.Run("SELECT txid_current_snapshot()::text", {}, Reconnect::Never);
            m_server.Run(kRead, {}, Reconnect::Never, &handOn);
            m_server.Run("COMMIT", {}, Reconnect::Never);
            Synced(PQgetvalue(snapshot.get(), 0, 0));
        } catch (const DatabaseError&) {
            m_server.RollBackQuietly();
            throw;
        }
    } else {
        RunCommand(kRead, {}, &handOn);
    }
    // Notifications that came in with the rows stay queued for ChangedElsewhere.
    m_changed = false;
    m_readOn = m_server.serial();
}

ContactId ServerContacts::InsertContact(std::string_view name, std::string_view number)
{
    m_lastWrite = {};
    Parameters parameters;
    parameters.add(name);
    parameters.add(number);
    // An earlier Save whose answer was lost is settled first: whatever this
    // one does, the list cannot know whether that one is in it.
    const bool settling = m_unsettled.has_value();
    if (settling) {
        const Settlement earlier = SettleEarlier();
        if (earlier == Settlement::Unknown)
            throw DatabaseError(kConnectionFailure, UnknownOutcome());
        // Stored with other texts than typed now: that one stays, this one is added.
        if (earlier == Settlement::Stored && m_unsettled->name == name && m_unsettled->number == number) {
            ContactId id = m_unsettled->row.id;
            m_unsettled.reset();
            return id;
        }
        m_unsettled.reset();
    }
    for (int attempt = 0;; ++attempt) {
        const int serial = m_server.serial();
        const bool plain = IsPlainOnThisConnection();
        try {
            const InsertedRow row = BeginAndInsert(parameters, plain);
            m_unsettled = UnsettledInsert{row, std::string(name), std::string(number)};
            m_ownTransactions.push_back(row.transaction);
            Commit();
            m_unsettled.reset();
            if (plain && !settling && attempt == 0 && row.last)
                Describe({RowChange::Kind::Appended, row.id, row.name, row.number}, serial);
            return row.id;
        } catch (const DatabaseError&) {
            if (!m_unsettled) {
                m_server.RollBackQuietly();
                throw;
            }
            // The COMMIT went out and its answer did not come back. A link
            // that stalls is not asked again now; the next Save settles it.
            if (m_server.stalled())
                throw;
        }
        switch (SettleEarlier()) {
        case Settlement::Stored: {
            ContactId id = m_unsettled->row.id;
            m_unsettled.reset();
            return id;
        }
        case Settlement::NotStored:
            m_unsettled.reset();
            if (attempt == 0)
                continue; // the Save runs again, once
            throw DatabaseError(kConnectionFailure,
                                "the server did not store the new contact, twice; nothing was "
                                "saved");
        case Settlement::Unknown:
            throw DatabaseError(kConnectionFailure, UnknownOutcome());
        }
    }
}

ServerContacts::InsertedRow ServerContacts::BeginAndInsert(const Parameters& parameters, bool plain)
{
    // On a plain table the answer also tells whether the new contact comes
    // after every other one, in the statement's own snapshot (the largest id
    // from the end of the key's index, where a search for a larger one may
    // read the whole table); others' rows committed later come with their
    // notification.
    m_server.Begin();
    const Result row = m_server.Run(plain ? "INSERT INTO tblContacts AS added (ConName, ContactNo) VALUES ($1, $2) "
                                            "RETURNING added.IDNo, txid_current(), added.ConName, added.ContactNo, "
                                            "coalesce(added.IDNo > (SELECT max(IDNo) FROM tblContacts), true)"
                                          : "INSERT INTO tblContacts (ConName, ContactNo) VALUES ($1, $2) "
                                            "RETURNING IDNo, txid_current(), ConName, ContactNo",
                                    parameters, Reconnect::Never);
    // A trigger or a rule may keep the row out; the server then says so
    // only by returning nothing.
    PGresult* r = row.get();
    if (PQntuples(r) != 1 || PQnfields(r) != (plain ? 5 : 4) || PQgetisnull(r, 0, 0) || PQgetisnull(r, 0, 1))
        throw DatabaseError("02000",
                            "the server stored no contact (a trigger or rule on tblContacts kept the "
                            "row out); nothing was saved");
    const auto text = [r](int column) -> std::optional<std::string> {
        if (PQgetisnull(r, 0, column))
            return std::nullopt;
        return std::string(PQgetvalue(r, 0, column), std::size_t(PQgetlength(r, 0, column)));
    };
    return {ContactId{ContactId::Kind::Integer, PQgetvalue(r, 0, 0)},
            PQgetvalue(r, 0, 1),
            text(2).value_or(""),
            text(3).value_or(""),
            !text(2).has_value(),
            !text(3).has_value(),
            plain && std::string_view(PQgetvalue(r, 0, 4)) == "t"};
}

void ServerContacts::Commit()
{
    const Result done = m_server.Run("COMMIT", {}, Reconnect::Never);
    if (std::string_view(PQcmdStatus(done.get())) != "COMMIT") {
        m_unsettled.reset(); // answered: rolled back
        throw DatabaseError("40000", "the server rolled the new contact back; nothing was saved");
    }
}

ServerContacts::Settlement ServerContacts::SettleEarlier()
{
    // The row the INSERT returned is what counts: a transaction id alone
    // may mislead, since a server that took over from one that failed may
    // never have had that transaction and may since have given its id to
    // another. Where the row is not there, the transaction still running is
    // the one case in which it may yet come.
    const InsertedRow& row = m_unsettled->row;
    Parameters parameters;
    parameters.add(row.id.value);
    parameters.add(row.nameNull ? std::nullopt : std::optional<std::string_view>(row.name));
    parameters.add(row.numberNull ? std::nullopt : std::optional<std::string_view>(row.number));
    parameters.add(row.transaction);
    try {
        // txid_status refuses an id the server has not given yet; asked
        // only below the snapshot's bound, it is never asked of one.
        const Result answer = RunCommand("SELECT EXISTS (SELECT 1 FROM tblContacts WHERE IDNo = $1::bigint "
                                         "AND ConName IS NOT DISTINCT FROM $2 AND ContactNo IS NOT DISTINCT FROM $3), "
                                         "CASE WHEN $4::bigint < txid_snapshot_xmax(txid_current_snapshot()) "
                                         "THEN coalesce(txid_status($4::bigint), 'unknown') ELSE 'not yet given' END",
                                         parameters);
        if (PQntuples(answer.get()) != 1 || PQnfields(answer.get()) != 2)
            return Settlement::Unknown;
        if (std::string_view(PQgetvalue(answer.get(), 0, 0)) == "t")
            return Settlement::Stored;
        return std::string_view(PQgetvalue(answer.get(), 0, 1)) == "in progress" ? Settlement::Unknown
                                                                                 : Settlement::NotStored;
    } catch (const DatabaseError&) {
        return Settlement::Unknown; // out of reach: the next Save asks again
    }
}

std::string ServerContacts::UnknownOutcome() const
{
    return "the answer to the Save was lost, and " + m_server.location()
        + " cannot tell yet whether it stored the contact; it was not saved again, so that it is not stored "
          "twice. The list is read again: where the contact is not in it, Save again";
}

EditResult ServerContacts::UpdateContact(const ContactId& id, const StoredText& shown,
                                         std::optional<std::string_view> name, std::optional<std::string_view> number)
{
    // One statement: it changes the row only while that is the one contact
    // with this id and still holds what was shown, so it never changes more
    // than one row, and run again it does no harm.
    m_lastWrite = {};
    const int serial = m_server.serial();
    Parameters parameters;
    parameters.add(name);
    parameters.add(number);
    parameters.add(IdOf(id));
    parameters.add(shown.name);
    parameters.add(shown.number);
    // The texts as stored come back only from a plain table: a view's rule
    // may have no RETURNING to give.
    const bool plain = IsPlainOnThisConnection();
    const std::string update = std::string("UPDATE tblContacts SET ConName = coalesce($1, ConName), "
                                           "ContactNo = coalesce($2, ContactNo) WHERE IDNo = $3 "
                                           "AND (SELECT count(*) FROM tblContacts WHERE IDNo = $3) = 1 "
                                           "AND coalesce(ConName, '') = $4 AND coalesce(ContactNo, '') = $5")
        + (plain ? " RETURNING ConName, ContactNo" : "");
    const Result result(RunCommand(update.c_str(), parameters, nullptr, true));
    if (std::string_view(PQcmdTuples(result.get())) == "1") {
        if (plain && PQntuples(result.get()) == 1 && PQnfields(result.get()) == 2)
            Describe({RowChange::Kind::Replaced, id,
                      std::string(PQgetvalue(result.get(), 0, 0), std::size_t(PQgetlength(result.get(), 0, 0))),
                      std::string(PQgetvalue(result.get(), 0, 1), std::size_t(PQgetlength(result.get(), 0, 1)))},
                     serial);
        return {};
    }
    // Nothing changed: say why, from the rows as they are.
    Parameters which;
    which.add(IdOf(id));
    const Result now(
        RunCommand("SELECT coalesce(ConName, ''), coalesce(ContactNo, '') FROM tblContacts WHERE IDNo = $1 "
                   "LIMIT 2",
                   which));
    if (PQntuples(now.get()) == 0)
        return {EditResult::Outcome::DeletedMeanwhile, {}};
    if (PQntuples(now.get()) > 1)
        throw SharedIdRefusal("several");
    PGresult* r = now.get();
    return {EditResult::Outcome::ChangedMeanwhile,
            {std::string(PQgetvalue(r, 0, 0), std::size_t(PQgetlength(r, 0, 0))),
             std::string(PQgetvalue(r, 0, 1), std::size_t(PQgetlength(r, 0, 1)))}};
}

EditResult ServerContacts::DeleteContact(const ContactId& id, const std::optional<StoredText>& shown)
{
    m_lastWrite = {};
    const int serial = m_server.serial();
    Parameters parameters;
    parameters.add(IdOf(id));
    parameters.add(shown ? std::optional<std::string_view>(shown->name) : std::nullopt);
    parameters.add(shown ? std::optional<std::string_view>(shown->number) : std::nullopt);
    // Compared as UpdateContact compares; nothing shown (Null): whatever it holds.
    const Result result(RunCommand("DELETE FROM tblContacts WHERE IDNo = $1 "
                                   "AND (SELECT count(*) FROM tblContacts WHERE IDNo = $1) = 1 "
                                   "AND ((coalesce(ConName, '') = $2 AND coalesce(ContactNo, '') = $3) "
                                   "OR $2 IS NULL)",
                                   parameters, nullptr, true));
    if (std::string_view(PQcmdTuples(result.get())) != "0") {
        Describe({RowChange::Kind::Removed, id, {}, {}}, serial);
        return {};
    }
    // A contact deleted meanwhile is no error; one of several sharing the id is refused.
    Parameters which;
    which.add(IdOf(id));
    const Result now(RunCommand("SELECT coalesce(ConName, ''), coalesce(ContactNo, '') FROM tblContacts "
                                "WHERE IDNo = $1 LIMIT 2",
                                which));
    if (PQntuples(now.get()) > 1)
        throw SharedIdRefusal("several");
    if (PQntuples(now.get()) == 1) {
        PGresult* r = now.get();
        return {EditResult::Outcome::ChangedMeanwhile,
                {std::string(PQgetvalue(r, 0, 0), std::size_t(PQgetlength(r, 0, 0))),
                 std::string(PQgetvalue(r, 0, 1), std::size_t(PQgetlength(r, 0, 1)))}};
    }
    // None left with this id: a list has none either, once it takes this.
    Describe({RowChange::Kind::Removed, id, {}, {}}, serial);
    return {EditResult::Outcome::DeletedMeanwhile, {}};
}

void ServerContacts::DeleteAllContacts()
{
    m_lastWrite = {};
    const int serial = m_server.serial();
    RunCommand("DELETE FROM tblContacts", {}, nullptr, true);
    Describe({RowChange::Kind::Cleared, {}, {}, {}}, serial);
}

void ServerContacts::Describe(RowChange change, int serial)
{
    // A connection made again on the way may have run the statement on
    // another table by the same name, or missed what came between.
    if (serial == m_server.serial() && !m_server.lost() && IsPlainOnThisConnection())
        m_lastWrite = std::move(change);
}

void ServerContacts::ListenForChanges()
{
    m_server.Live(Reconnect::Allowed);
    const int serial = m_server.serial();
    if (serial == m_checkedOn)
        return;
    m_checkedOn = serial;
    m_listeningOn = 0;
    m_follows = false;
    m_plainOn = 0;
    try {
        // The table the program's statements reach, by the search path. A
        // trigger counts as harmless only where it runs the change trigger's
        // very function after a statement (bits 1, 2 and 64 of tgtype: for
        // each row, before, instead of); every other one, internal ones of
        // foreign keys included, may change rows besides.
        Parameters facts;
        facts.add(kChangeTrigger);
        facts.add(kChangeFunctionBody);
        facts.add(kNotifyOnlyFunctionBody);
        const Result found(RunCommand(
            "SELECT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = c.oid AND tgname = $1 AND tgenabled <> 'D'), "
            "c.relkind = 'r' AND NOT c.relhasrules AND NOT c.relrowsecurity AND NOT c.relhassubclass "
            "AND NOT EXISTS (SELECT 1 FROM pg_trigger g LEFT JOIN pg_proc p ON p.oid = g.tgfoid "
            "  WHERE g.tgrelid = c.oid AND NOT coalesce(g.tgtype & 67 = 0 AND p.prosrc IN ($2, $3) "
            "  AND p.prolang = (SELECT oid FROM pg_language WHERE lanname = 'plpgsql'), false)) "
            "AND EXISTS (SELECT 1 FROM pg_attribute a JOIN pg_index i ON i.indrelid = c.oid "
            "  WHERE a.attrelid = c.oid AND a.attname = 'idno' AND NOT a.attisdropped AND a.attnotnull "
            "  AND a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype) AND i.indisunique "
            "  AND i.indnkeyatts = 1 AND i.indkey[0] = a.attnum AND i.indpred IS NULL AND i.indexprs IS NULL) "
            "FROM pg_class c WHERE c.oid = to_regclass('tblcontacts')",
            facts));
        if (PQntuples(found.get()) != 1 || PQnfields(found.get()) != 2
            || std::string_view(PQgetvalue(found.get(), 0, 0)) != "t")
            return; // no trigger: the list follows others' changes at each command
        LookForChangeLog();
        // Through a pooler the server process listening would be lent to
        // others, and its notifications go astray: the change log is read
        // instead, and without it nothing tells of others' changes.
        if (!m_pooled)
            RunCommand((std::string("LISTEN ") + kChangeChannel).c_str());
        if (serial != m_server.serial())
            return; // made again on the way: looked up on another connection
        m_listeningOn = m_pooled ? 0 : serial;
        m_follows = !m_pooled || m_loggedOn == serial;
        if (std::string_view(PQgetvalue(found.get(), 0, 1)) == "t")
            m_plainOn = serial;
    } catch (const DatabaseError&) {
        // Not listening is no failure: the read that follows says what is wrong, if anything.
    }
}

bool ServerContacts::NotifiedElsewhere()
{
    pg_conn* connection = m_server.handle();
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        return true;
    if (!PQconsumeInput(connection)) {
        m_server.MarkLost(); // the next command connects again
        return true;
    }
    const int self = PQbackendPID(connection);
    bool elsewhere = false;
    while (PGnotify* notification = PQnotifies(connection)) {
        elsewhere = elsewhere || notification->be_pid != self;
        PQfreemem(notification);
    }
    m_changed = m_changed || elsewhere;
    return elsewhere;
}

bool ServerContacts::ListeningNow() const
{
    // A connection made again may have missed notifications: listening counts
    // only on the connection the list was read on.
    return isOpen() && !m_server.lost() && !m_server.reconnecting() && m_listeningOn != 0
        && m_listeningOn == m_server.serial() && m_readOn == m_listeningOn;
}

bool ServerContacts::WatchesChanges() const
{
    return m_follows;
}

bool ServerContacts::ChangedElsewhere()
{
    // An idle window follows again by itself once its connection is back
    // (a server restarted, a standby taking over): made again in the
    // background, step by step as the socket is ready, never waited on.
    if (m_follows && !m_server.reconnecting() && m_server.handle() && PQstatus(m_server.handle()) == CONNECTION_OK)
        NotifiedElsewhere(); // takes in a closed connection too
    if (m_follows && (m_server.reconnecting() || m_server.lost() || !isOpen())) {
        if (!m_server.ReconnectInBackground())
            return false; // nothing to read from yet
        m_changed = true;
        return true;
    }
    if (ListeningNow()) {
        NotifiedElsewhere();
        if (!m_changed && ListeningNow())
            return false;
        return true;
    }
    // Without notifications to rely on, the change log says.
    return !LoggedNow() || ChangesLogged();
}
