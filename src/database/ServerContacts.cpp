#include "ServerContacts.h"

#include "DatabaseError.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <vector>

namespace {

// 08006, connection_failure: what the user sees when the server is out of reach.
constexpr const char* kConnectionFailure = "08006";

std::string Trimmed(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClearer>;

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

void RefusePasswordIn(const std::string& connection)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (!options) {
        const std::string reason = error ? Trimmed(error) : "out of memory";
        PQfreemem(error);
        throw DatabaseError("08P01", "the SERVER setting cannot be read: " + reason);
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val && *option->val)
            password = true;
    PQconninfoFree(options);
    if (password)
        throw DatabaseError("28000",
                            "the SERVER setting holds a password, which is never kept in AppConfig.ini: "
                            "remove it and put it in ~/.pgpass (or the file PGPASSFILE names) instead");
}

void ServerContacts::Finisher::operator()(pg_conn* connection) const
{
    PQfinish(connection);
}

ServerContacts::ServerContacts(const std::string& connection) : m_connection(connection)
{
    RefusePasswordIn(connection);
    // A server that never answers would otherwise hold start-up (no window
    // yet) for as long as the system waits on a connection, minutes. Ten
    // seconds unless the setting, or PGCONNECT_TIMEOUT, says otherwise: what
    // the connection string itself holds comes after, and wins.
    const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
    const char* const keys[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {timeout && *timeout ? timeout : "10", connection.c_str(), nullptr};
    m_pg.reset(PQconnectdbParams(keys, values, 1));
    if (!m_pg)
        throw DatabaseError(kConnectionFailure, "out of memory while connecting to the server");
    // Where it went, as libpq resolved it: host (or socket folder), port, database.
    m_location = std::string("the server ") + (PQhost(m_pg.get()) ? PQhost(m_pg.get()) : "?") + ":"
        + (PQport(m_pg.get()) ? PQport(m_pg.get()) : "?") + ", database " + (PQdb(m_pg.get()) ? PQdb(m_pg.get()) : "?");
    if (PQstatus(m_pg.get()) != CONNECTION_OK)
        throw DatabaseError(kConnectionFailure,
                            "cannot connect to " + m_location + ": " + Trimmed(PQerrorMessage(m_pg.get())));
}

ServerContacts::~ServerContacts() = default;

bool ServerContacts::isOpen() const
{
    return m_pg && PQstatus(m_pg.get()) == CONNECTION_OK;
}

pg_conn* ServerContacts::Live()
{
    // After a lost connection the next command connects again by itself.
    if (m_lost || PQstatus(m_pg.get()) != CONNECTION_OK) {
        PQreset(m_pg.get());
        if (PQstatus(m_pg.get()) != CONNECTION_OK)
            throw DatabaseError(kConnectionFailure,
                                "cannot reach " + m_location + ": " + Trimmed(PQerrorMessage(m_pg.get())));
        m_lost = false;
    }
    return m_pg.get();
}

PGresult* ServerContacts::Run(const char* sql, const Parameters& parameters)
{
    pg_conn* connection = Live();
    std::vector<const char*> values;
    for (std::size_t i = 0; i < parameters.texts.size(); ++i)
        values.push_back(parameters.present[i] ? parameters.texts[i].c_str() : nullptr);
    Result result(PQexecParams(connection, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result.release();
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // No SQLSTATE: libpq's own failure, which here means the connection
    // broke, though libpq may not have marked it so.
    if (!state)
        m_lost = true;
    throw DatabaseError(state ? state : kConnectionFailure, Trimmed(primary ? primary : PQerrorMessage(connection)));
}

void ServerContacts::ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow)
{
    ListenForChanges();
    NotifiedElsewhere(); // what was notified before this read, it reads
    // A server table has no store order; IDNo order is the file's order for
    // this program's files, so both lists read the same.
    const Result rows(Run("SELECT IDNo, ConName, ContactNo FROM tblContacts ORDER BY IDNo"));
    const int count = PQntuples(rows.get());
    PGresult* r = rows.get();
    for (int row = 0; row < count; ++row)
        onRow({{PQgetvalue(r, row, 0), std::size_t(PQgetlength(r, row, 0))},
               {PQgetvalue(r, row, 1), std::size_t(PQgetlength(r, row, 1))},
               {PQgetvalue(r, row, 2), std::size_t(PQgetlength(r, row, 2))},
               PQgetisnull(r, row, 0) ? ContactId::Kind::Null : ContactId::Kind::Integer});
    // Notifications that came in with the rows stay queued for ChangedElsewhere.
    m_changed = false;
    m_readOn = PQbackendPID(m_pg.get());
}

ContactId ServerContacts::InsertContact(std::string_view name, std::string_view number)
{
    Parameters parameters;
    parameters.add(name);
    parameters.add(number);
    const Result result(Run("INSERT INTO tblContacts (ConName, ContactNo) VALUES ($1, $2) RETURNING IDNo", parameters));
    return {ContactId::Kind::Integer, PQgetvalue(result.get(), 0, 0)};
}

EditResult ServerContacts::UpdateContact(const ContactId& id, const StoredText& shown,
                                         std::optional<std::string_view> name, std::optional<std::string_view> number)
{
    // One statement: it changes the row only while that is the one contact
    // with this id and still holds what was shown, so it never changes more
    // than one row, and run again it does no harm.
    Parameters parameters;
    parameters.add(name);
    parameters.add(number);
    parameters.add(IdOf(id));
    parameters.add(shown.name);
    parameters.add(shown.number);
    const Result result(Run("UPDATE tblContacts SET ConName = coalesce($1, ConName), "
                            "ContactNo = coalesce($2, ContactNo) WHERE IDNo = $3 "
                            "AND (SELECT count(*) FROM tblContacts WHERE IDNo = $3) = 1 "
                            "AND coalesce(ConName, '') = $4 AND coalesce(ContactNo, '') = $5",
                            parameters));
    if (std::string_view(PQcmdTuples(result.get())) == "1")
        return {};
    // Nothing changed: say why, from the rows as they are.
    Parameters which;
    which.add(IdOf(id));
    const Result now(Run("SELECT coalesce(ConName, ''), coalesce(ContactNo, '') FROM tblContacts WHERE IDNo = $1 "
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

void ServerContacts::DeleteContact(const ContactId& id)
{
    Parameters parameters;
    parameters.add(IdOf(id));
    const Result result(Run("DELETE FROM tblContacts WHERE IDNo = $1 "
                            "AND (SELECT count(*) FROM tblContacts WHERE IDNo = $1) = 1",
                            parameters));
    if (std::string_view(PQcmdTuples(result.get())) != "0")
        return;
    // A contact deleted meanwhile is no error; one of several sharing the id is refused.
    const Result shared(Run("SELECT count(*) FROM tblContacts WHERE IDNo = $1", parameters));
    const std::string_view rows = PQgetvalue(shared.get(), 0, 0);
    if (rows != "0" && rows != "1")
        throw SharedIdRefusal(rows);
}

void ServerContacts::DeleteAllContacts()
{
    PQclear(Run("DELETE FROM tblContacts"));
}

void ServerContacts::ListenForChanges()
{
    pg_conn* connection = Live();
    const int backend = PQbackendPID(connection);
    if (backend == m_checkedOn)
        return;
    m_checkedOn = backend;
    m_listeningOn = 0;
    try {
        // The table the program's statements reach, by the search path.
        Parameters trigger;
        trigger.add(kChangeTrigger);
        const Result found(Run("SELECT 1 FROM pg_trigger WHERE tgrelid = to_regclass('tblcontacts') "
                               "AND tgname = $1 AND tgenabled <> 'D'",
                               trigger));
        if (PQntuples(found.get()) == 0)
            return; // no trigger: the list follows others' changes at each command
        PQclear(Run((std::string("LISTEN ") + kChangeChannel).c_str()));
        m_listeningOn = backend;
    } catch (const DatabaseError&) {
        // Not listening is no failure: the read that follows says what is wrong, if anything.
    }
}

bool ServerContacts::NotifiedElsewhere()
{
    pg_conn* connection = m_pg.get();
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        return true;
    if (!PQconsumeInput(connection)) {
        m_lost = true; // the next command connects again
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

bool ServerContacts::WatchesChanges() const
{
    // A connection made again may have missed notifications: listening counts
    // only on the connection the list was read on.
    return isOpen() && !m_lost && m_listeningOn != 0 && m_listeningOn == PQbackendPID(m_pg.get())
        && m_readOn == m_listeningOn;
}

bool ServerContacts::ChangedElsewhere()
{
    if (!WatchesChanges())
        return true;
    NotifiedElsewhere();
    return m_changed || !WatchesChanges();
}
