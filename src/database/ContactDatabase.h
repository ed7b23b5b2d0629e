#pragma once

#include "ContactRow.h"
#include "ContactStore.h"
#include "Sqlite.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The contact file and the statements on its tblContacts.
class ContactDatabase : public ContactStore {
public:
    static constexpr int kBusyTimeoutMs = 3000;

    bool isOpen() const override { return cnContacts.isOpen(); }
    // The contact file opened.
    std::string location() const override { return m_path; }

    void ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow) override;
    // The file's size: its rows and their cells take about as much.
    std::size_t ReadSizeHint() const override;
    ContactId InsertContact(std::string_view name, std::string_view number) override;
    // A file written by another program may hold an id that does not tell one
    // contact from the others (a Null, or one that several rows share):
    // update and delete then throw, writing nothing.
    EditResult UpdateContact(const ContactId& id, const StoredText& shown, std::optional<std::string_view> name,
                             std::optional<std::string_view> number) override;
    EditResult DeleteContact(const ContactId& id, const std::optional<StoredText>& shown = std::nullopt) override;
    void DeleteAllContacts() override;
    // Another connection's commit changes the engine's data_version of this
    // one; so does a file put at the path in place of the one opened.
    bool ChangedElsewhere() override;
    bool WatchesChanges() const override { return isOpen(); }
    RowChange LastWrite() const override { return m_lastWrite; }
    // Another connection to the file at the same path; the marks are the
    // engine's data_version of this connection.
    ReaderOpener OpensReader() const override;
    std::int64_t ReadMark() override;
    void AdoptRead(std::int64_t mark) override;

    // Opens the file at path; throws DatabaseError naming it on failure.
    void openFile(const std::string& path);

    // The engine's connection, for tests that bend it (an authorizer, say).
    const Connection& connection() const { return cnContacts; }

private:
    // The connection, on the file that is at the path now: a file moved away
    // or replaced (a restored backup, a sync tool) is opened anew, and a file
    // that is gone is reported as such.
    Connection& Current();
    // Runs a write on the current file; one that finds its file replaced in
    // the middle is run once more on the new one.
    template <typename Write> auto OnCurrentFile(Write&& write);
    std::int64_t DataVersion();
    // Whether the connection's tblContacts is a table whose rows a write by
    // this store changes as the statement says and nothing more, read in
    // IDNo order: IDNo is the row's own key, no index may take over the
    // order of a full read, and no trigger writes besides. Looked up again
    // only when the schema of the file or of the connection's temporary
    // tables has changed, not at every write.
    bool IsPlainTable();
    static bool LookUpPlainTable(const Connection& connection);
    std::int64_t SchemaVersion(std::optional<Statement>& statement, const char* pragma);
    // Whether no contact comes after this one in a read of a plain table.
    static bool IsLastRow(const Connection& connection, const ContactId& id);
    // A reader's lock wait: the engine's busy handler, giving up once
    // m_givenUp says so.
    static int WaitUnlessGivenUp(void* self, int earlierWaits);
    std::function<bool()> m_givenUp;

    // Declared before the statements, which must go before it does.
    Connection cnContacts;
    // Prepared once per connection: a list of a thousand contacts is read in
    // less time than it takes the engine to prepare them anew.
    std::optional<Statement> m_select;
    std::optional<Statement> m_dataVersion;
    std::optional<std::int64_t> m_readVersion; // data_version of the rows of the last whole read
    std::optional<Statement> m_mainSchema;
    std::optional<Statement> m_tempSchema;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_plainFor; // the schema versions m_plain was looked up at
    bool m_plain = false;
    RowChange m_lastWrite;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// The contact file's path: the name from the settings, whose backslashes are
// folder separators, under the settings file's folder (taken as it is), or
// as it stands when it is an absolute path.
std::string DataSourcePath(const std::string& settingsDirectory, const std::string& databaseName);

// Whether the file's first bytes are those of a Jet (Access .mdb) or ACE
// database: a contact file kept in the old format, to be brought over.
bool LooksLikeJetFile(const std::string& path);
