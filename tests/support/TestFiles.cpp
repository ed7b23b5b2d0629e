/*
 * Gives tests a temporary program folder, ways to read contacts back, and a lock held from a
 * second connection. ProgramFolder points the program directory at its own folder while it lives;
 * the free functions copy rows out of a store so that they can be compared and printed.
 */
#include "TestFiles.h"

#include "NewDatabase.h"
#include "ProgramDirectory.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

ProgramFolder::ProgramFolder()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    OverrideProgramDirectory(path());
}

ProgramFolder::~ProgramFolder()
{
    // Runs before the member m_dir is destroyed, so the override never names a deleted folder.
    OverrideProgramDirectory({});
}

std::filesystem::path ProgramFolder::path() const
{
    return std::filesystem::path(m_dir.path().toStdString());
}

void ProgramFolder::writeFile(const std::string& name, const std::string& content) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + name);
}

void ProgramFolder::makeDefaultDatabase() const
{
    writeSettings("[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n");
    // The result is an error text, and empty means success.
    if (const std::string failure = CreateContactDatabase(file("contacts.db")); !failure.empty())
        throw std::runtime_error(failure);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty string, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<ContactRow> AllContacts(ContactStore& database)
{
    std::vector<ContactRow> rows;
    database.ReadAllContacts([&](const ContactRowView& row) {
        // Copied into strings because the rows outlive the callback.
        rows.push_back({std::string(row.IDNo), std::string(row.ConName), std::string(row.ContactNo)});
    });
    return rows;
}

std::vector<ContactRow> AllContactsIn(const std::filesystem::path& file)
{
    ContactDatabase other;
    other.openFile(file.string());
    return AllContacts(other);
}

WriteLock::WriteLock(const std::filesystem::path& file)
{
    m_connection.open(file.string());
    // IMMEDIATE takes SQLite's write lock now; a plain BEGIN would wait for the first write.
    m_connection.execute("BEGIN IMMEDIATE");
}

void WriteLock::release()
{
    if (m_held)
        m_connection.execute("ROLLBACK");
    // Makes a second call do nothing, as when the destructor follows an explicit release.
    m_held = false;
}

char* toString(const ContactRow& row)
{
    return qstrdup(("{" + row.IDNo + ", " + row.ConName + ", " + row.ContactNo + "}").c_str());
}

char* toString(const std::vector<ContactRow>& rows)
{
    std::string text = "[";
    for (const ContactRow& row : rows)
        text += "{" + row.IDNo + ", " + row.ConName + ", " + row.ContactNo + "} ";
    return qstrdup((text + "]").c_str());
}
