#include "ContactDatabase.h"

#include "ProgramDirectory.h"
#include "ShowMessage.h"
#include "modMain.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {
constexpr std::string_view kProviderPrefix = "Provider=Microsoft.Jet.OLEDB.4.0; Persist Security Info=False; Data Source=";
constexpr std::string_view kDataSourceKey = "Data Source=";
} // namespace

std::string ConnectionString(const std::string& programDirectory, const std::string& databaseName)
{
    return std::string(kProviderPrefix) + programDirectory + "\\" + databaseName;
}

std::string DataSourcePath(std::string_view connectionString)
{
    const size_t at = connectionString.find(kDataSourceKey);
    if (at == std::string_view::npos)
        return {};
    std::string path(connectionString.substr(at + kDataSourceKey.size()));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void ContactDatabase::ConnectDatabase()
{
    std::string path;
    try {
        LoadSettings();
        path = DataSourcePath(ConnectionString(ProgramDirectory().string(), strDBName));
        openFile(path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morlidan: cannot open the contact database '%s': %s\n", path.c_str(), error.what());
        ShowMessage("Oopss! naka-encounter ng error habang sumusubok na kumonek sa database.", MessageStyle::Warning,
                    "Contacts");
    }
}

void ContactDatabase::openFile(const std::string& path)
{
    Connection connection;
    connection.open(path);
    connection.setBusyTimeout(kBusyTimeoutMs);
    // A committed contact must survive a crash of the program or of the machine.
    connection.execute("PRAGMA synchronous = FULL");
    // Reading the schema makes a file of another kind, or a damaged one, fail here
    // rather than at the first list fill.
    connection.execute("SELECT count(*) FROM sqlite_schema");
    Statement pages(connection, "PRAGMA page_count");
    if (!pages.step() || pages.columnInt64(0) == 0)
        throw DatabaseError(SQLITE_NOTADB, SQLITE_NOTADB, "the file is empty, not a contact database");
    cnContacts = std::move(connection);
}

void ContactDatabase::ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow) const
{
    {
        Statement rsContacts(cnContacts, "SELECT IDNo, ConName, ContactNo FROM tblContacts");
        char idText[24];
        while (rsContacts.step()) {
            ContactRowView row;
            if (rsContacts.columnType(0) == SQLITE_INTEGER) {
                // Formatting the id ourselves spares the engine a conversion per row.
                const auto result = std::to_chars(idText, idText + sizeof idText, rsContacts.columnInt64(0));
                row.IDNo = std::string_view(idText, size_t(result.ptr - idText));
            } else {
                row.IDNo = rsContacts.columnText(0);
            }
            row.ConName = rsContacts.columnText(1);
            row.ContactNo = rsContacts.columnText(2);
            onRow(row);
        }
    }
    // The caller keeps its own copy of the rows; the engine's cached copy of
    // the whole table would only double what a large list holds.
    cnContacts.releaseCache();
}

std::int64_t ContactDatabase::InsertContact(std::string_view name, std::string_view number)
{
    Statement insert(cnContacts, "INSERT INTO tblContacts (ConName, ContactNo) VALUES (?1, ?2)");
    insert.bind(1, name);
    insert.bind(2, number);
    insert.run();
    return cnContacts.lastInsertRowId();
}

bool ContactDatabase::UpdateContact(std::int64_t id, std::string_view name, std::string_view number)
{
    Statement update(cnContacts, "UPDATE tblContacts SET ConName = ?1, ContactNo = ?2 WHERE IDNo = ?3");
    update.bind(1, name);
    update.bind(2, number);
    update.bind(3, id);
    update.run();
    return cnContacts.changes() > 0;
}

void ContactDatabase::DeleteContact(std::int64_t id)
{
    Statement remove(cnContacts, "DELETE FROM tblContacts WHERE IDNo = ?1");
    remove.bind(1, id);
    remove.run();
}

void ContactDatabase::DeleteAllContacts()
{
    cnContacts.execute("DELETE FROM tblContacts");
}
