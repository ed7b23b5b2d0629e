#pragma once

#include "ContactDatabase.h"
#include "ContactRow.h"

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <vector>

// A program folder of its own for one test: AppConfig.ini, a contact file and
// ProgramDirectory() pointing at it for as long as it lives.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    std::filesystem::path path() const;
    std::filesystem::path file(const std::string& name) const { return path() / name; }

    void writeFile(const std::string& name, const std::string& content) const;
    void writeSettings(const std::string& content) const { writeFile("AppConfig.ini", content); }
    // AppConfig.ini naming contacts.db and an empty contact file of that name.
    void makeDefaultDatabase() const;

private:
    QTemporaryDir m_dir;
};

std::string ReadFile(const std::filesystem::path& path);

std::vector<ContactRow> AllContacts(ContactStore& database);
// A second, independent connection to a contact file.
std::vector<ContactRow> AllContactsIn(const std::filesystem::path& file);

// A second connection to a contact file, holding its write lock from
// construction until release() or destruction, as another program would.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& file);
    ~WriteLock() { release(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    void release();

private:
    Connection m_connection;
    bool m_held = true;
};

// Readable failure output for QCOMPARE on rows.
char* toString(const ContactRow& row);
char* toString(const std::vector<ContactRow>& rows);
