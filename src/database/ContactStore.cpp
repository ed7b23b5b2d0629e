/*
 * Picks the place the contacts are kept in and turns a failure on the way there into a
 * DatabaseError. Connect loads the settings into the shared strServer and strDBName before it
 * looks at either, then builds the matching store. ConnectOrThrow wraps it, and ConnectDatabase
 * passes what that throws to ReportConnectFailure, so its caller gets a store object even then.
 */
#include "ContactStore.h"

#include "ContactDatabase.h"
#include "ProfileReader.h"
#include "ServerContacts.h"
#include "ShowMessage.h"
#include "modMain.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

namespace {

// What the program has when it could not connect: every operation reports
// why, so the first list fill at start-up ends it with that reason.
class UnopenedStore : public ContactStore {
public:
    // Kept to be thrown by every operation, not thrown here.
    explicit UnopenedStore(DatabaseError failure)
        : m_failure(std::move(failure)) // NOLINT(bugprone-throw-keyword-missing)
    {
    }
    bool isOpen() const override { return false; }
    std::string location() const override { return {}; }
    void ReadAllContacts(const std::function<void(const ContactRowView&)>&) override { throw m_failure; }
    ContactId InsertContact(std::string_view, std::string_view) override { throw m_failure; }
    EditResult UpdateContact(const ContactId&, const StoredText&, std::optional<std::string_view>,
                             std::optional<std::string_view>) override
    {
        throw m_failure;
    }
    EditResult DeleteContact(const ContactId&, const std::optional<StoredText>& = std::nullopt) override
    {
        throw m_failure;
    }
    void DeleteAllContacts() override { throw m_failure; }
    // Answers instead of throwing, so a timer that polls it needs no handler for this store.
    bool ChangedElsewhere() override { return true; }

private:
    // Each throw copies it, so the same failure can be thrown any number of times.
    DatabaseError m_failure;
};

std::unique_ptr<ContactStore> Connect()
{
    const std::string settings = SettingsFile().string();
    try {
        LoadSettings();
    } catch (const ProfileError& error) {
        // Converted here, where the error's own code is still at hand; the general handler in
        // ConnectOrThrow has only SQLITE_CANTOPEN to give.
        throw DatabaseError(error.code(), error.code(), std::string("the settings file ") + error.what());
    }
    if (!strServer.empty())
        return std::make_unique<ServerContacts>(strServer);
    if (strDBName.empty()) {
        // With an error_code, exists answers false instead of throwing when the lookup fails,
        // which then counts as missing.
        std::error_code ignored;
        if (!std::filesystem::exists(settings, ignored))
            throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "the settings file " + settings + " is missing");
        throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN,
                            "the settings file " + settings + " names no contact file (DBNAME in [DB_SETTINGS])");
    }
    // Owned before it is opened, so a throw from openFile still frees it.
    auto file = std::make_unique<ContactDatabase>();
    file->openFile(DataSourcePath(SettingsFile().parent_path().string(), strDBName));
    return file;
}

} // namespace

std::unique_ptr<ContactStore> ConnectOrThrow()
{
    try {
        return Connect();
    } catch (const DatabaseError&) {
        // Passed on unchanged to keep its codes.
        throw;
    } catch (const std::exception& error) {
        throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, error.what());
    }
}

std::unique_ptr<ContactStore> ReportConnectFailure(const DatabaseError& failure)
{
    std::fprintf(stderr, "morlidan: cannot open the contact database: %s\n", failure.what());
    ShowMessage("Oopss! naka-encounter ng error habang sumusubok na kumonek sa database.", MessageStyle::Warning,
                "Contacts");
    // The store takes its own copy, since the caught exception ends with the caller's handler.
    return std::make_unique<UnopenedStore>(failure);
}

std::unique_ptr<ContactStore> ConnectDatabase()
{
    try {
        return ConnectOrThrow();
    } catch (const DatabaseError& error) {
        return ReportConnectFailure(error);
    }
}
