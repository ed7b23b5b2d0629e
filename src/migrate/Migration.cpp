#include "Migration.h"

#include "JetContacts.h"
#include "NewDatabase.h"
#include "ProfileReader.h"
#include "Sqlite.h"
#include "Utf8.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string SystemError(const std::string& what, int code = errno)
{
    return what + ": " + std::strerror(code);
}

// What a signal handler removes: the files this run made that are not in
// place yet. Fixed buffers, since a handler may not allocate.
struct PendingFiles {
    std::array<std::array<char, PATH_MAX>, 3> paths{};
};
PendingFiles g_pending;

// SQLite's journal beside a contact file being made.
constexpr char kJournal[] = "-journal";

void RemovePendingAndDie(int signal)
{
    static char journal[PATH_MAX + sizeof kJournal];
    for (const auto& path : g_pending.paths)
        if (path[0]) {
            ::unlink(path.data());
            const std::size_t length = std::strlen(path.data());
            std::memcpy(journal, path.data(), length);
            std::memcpy(journal + length, kJournal, sizeof kJournal);
            ::unlink(journal);
        }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Marks path as this run's own until Keep(), and removes it when a failure
// unwinds past it.
class PendingFile {
public:
    PendingFile() = default;
    explicit PendingFile(const fs::path& path) { Take(path); }
    ~PendingFile() { Remove(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void Take(const fs::path& path)
    {
        m_path = path;
        for (auto& slot : g_pending.paths)
            if (!slot[0] && path.native().size() < slot.size()) {
                std::memcpy(slot.data(), path.c_str(), path.native().size() + 1);
                m_slot = &slot;
                break;
            }
    }
    void Keep()
    {
        if (m_slot)
            (*m_slot)[0] = '\0';
        m_slot = nullptr;
        m_path.clear();
    }
    void Remove()
    {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
            ::unlink((m_path.native() + kJournal).c_str());
        }
        Keep();
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    std::array<char, PATH_MAX>* m_slot = nullptr;
};

// Every signal whose default action ends the process (the real-time ones
// too): what a user, a closed pipe or the system may end the tool with.
const std::vector<int>& EndingSignals()
{
    static const std::vector<int> signals = [] {
        std::vector<int> list{SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                              SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            list.push_back(signal);
        return list;
    }();
    return signals;
}

// While a migration runs, every such signal removes the pending files first.
class SignalsRemovePending {
public:
    SignalsRemovePending() : m_old(EndingSignals().size())
    {
        struct sigaction action {};
        action.sa_handler = RemovePendingAndDie;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < EndingSignals().size(); ++i)
            ::sigaction(EndingSignals()[i], &action, &m_old[i]);
    }
    ~SignalsRemovePending()
    {
        for (std::size_t i = 0; i < EndingSignals().size(); ++i)
            ::sigaction(EndingSignals()[i], &m_old[i], nullptr);
    }
    SignalsRemovePending(const SignalsRemovePending&) = delete;
    SignalsRemovePending& operator=(const SignalsRemovePending&) = delete;

private:
    std::vector<struct sigaction> m_old;
};

// Holds those signals back while files change hands, so that a signal finds
// every file either pending (and removed) or in place (and kept).
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : EndingSignals())
            sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &m_old);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old{};
};

// The hidden name a run writes target under: ".NAME.migrating-" and six
// letters, NAME shortened where the whole, with SQLite's journal name made
// from it, would pass the system's limit.
std::string TemporaryPrefix(const fs::path& target)
{
    constexpr std::size_t kSuffix = std::char_traits<char>::length(".migrating-XXXXXX") + sizeof kJournal - 1;
    std::string leaf = target.filename().string();
    const long limit = ::pathconf(target.parent_path().c_str(), _PC_NAME_MAX);
    const std::size_t most = (limit > 0 ? std::size_t(limit) : std::size_t(NAME_MAX)) - 1 - kSuffix;
    if (leaf.size() > most)
        leaf.resize(most);
    return "." + leaf + ".migrating-";
}

// A file of a run killed before it finished is held by nobody: remove it.
// One whose run is still going is locked, and left alone.
void RemoveStaleTemporaries(const fs::path& folder, const std::string& prefix)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        const bool journal = name.size() > prefix.size() + 6 && name.ends_with(kJournal);
        if (journal) // a journal goes with its file; alone, it is as stale
            name.resize(name.size() - (sizeof kJournal - 1));
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const fs::path path = folder / name;
        if (journal) {
            struct stat main {};
            if (::lstat(path.c_str(), &main) != 0 && errno == ENOENT)
                ::unlink((path.native() + kJournal).c_str());
            continue;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0
            && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
            ::unlink(path.c_str());
            ::unlink((path.native() + kJournal).c_str());
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// A new, empty file under prefix in folder, created (never through a link)
// and held locked by this run until fd is closed.
struct LockedTemporary {
    fs::path path;
    int fd = -1;
};

LockedTemporary MakeLockedTemporary(const fs::path& folder, const std::string& prefix, PendingFile& pending)
{
    std::string name = (folder / (prefix + "XXXXXX")).string();
    const SignalsHeld held;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw MigrationError(SystemError("cannot write in " + folder.string()));
    pending.Take(name);
    ::flock(fd, LOCK_EX);
    return {name, fd};
}

// Puts a file's (or a folder's) bytes on the disk.
void Sync(const fs::path& path, bool folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0 || ::fsync(fd) != 0) {
        const std::string failure = SystemError("cannot write " + path.string());
        if (fd >= 0)
            ::close(fd);
        if (!folder) // a folder that cannot be synced still holds the file
            throw MigrationError(failure);
        return;
    }
    ::close(fd);
}

// Moves from to to, failing if to exists: two migrations to one name, or a
// file put there meanwhile, are never overwritten.
void RenameNoReplace(const fs::path& from, const fs::path& to, const std::string& what)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw MigrationError(SystemError("cannot put " + what + " at " + to.string()));
    // A file system without that rename: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        throw MigrationError(SystemError("cannot put " + what + " at " + to.string()));
    ::unlink(from.c_str());
}

void WriteAll(int fd, const std::string& bytes, const fs::path& path)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw MigrationError(SystemError("cannot write " + path.string()));
        done += std::size_t(wrote);
    }
    if (::fsync(fd) != 0)
        throw MigrationError(SystemError("cannot write " + path.string()));
}

// The settings beside the target, rewritten and kept beside it until the
// target is in place: the old text in a backup of its own, the new one under
// a hidden name.
struct PreparedSettings {
    fs::path file;
    PendingFile backup;
    PendingFile next;
    int nextFd = -1; // holds the lock on next until this run is done
    PreparedSettings() = default;
    PreparedSettings(const PreparedSettings&) = delete;
    PreparedSettings& operator=(const PreparedSettings&) = delete;
    ~PreparedSettings()
    {
        if (nextFd >= 0)
            ::close(nextFd);
    }
};

void PrepareSettings(PreparedSettings& prepared, const fs::path& folder, const std::string& fileName)
{
    if (fileName.find_first_of("\r\n") != std::string::npos)
        throw MigrationError("a file name with a line break cannot go into the settings");
    if (fileName.find('\\') != std::string::npos)
        throw MigrationError("a file name with a backslash cannot go into the settings: the program reads a "
                             "backslash there as a folder separator; choose another name");
    prepared.file = folder / "AppConfig.ini";
    std::optional<std::string> old;
    struct stat info {};
    try {
        old = ReadProfileText(prepared.file);
    } catch (const ProfileError& error) {
        throw MigrationError(std::string("cannot rewrite the settings: ") + error.what());
    }
    // The program uses a server named there instead of any file: pointing
    // DBNAME at the new file would change nothing the user sees.
    if (old && !ReadProfileValue(*old, "DB_SETTINGS", "SERVER").value_or("").empty())
        throw MigrationError("AppConfig.ini names a server (SERVER=), which the program uses instead of any "
                             "contact file: remove that line first, or leave out --settings");
    const mode_t mode = old && ::stat(prepared.file.c_str(), &info) == 0 ? (info.st_mode & 0777) | S_IWUSR : 0644;

    if (old) {
        // The first backup is kept: a later one gets the next free number.
        for (int number = 1;; ++number) {
            const fs::path name = folder / ("AppConfig.ini.bak" + (number == 1 ? "" : "." + std::to_string(number)));
            const SignalsHeld held;
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST && number < 1000)
                continue;
            if (fd < 0)
                throw MigrationError(SystemError("cannot keep the old settings as " + name.string()));
            prepared.backup.Take(name);
            try {
                WriteAll(fd, *old, name);
            } catch (...) {
                ::close(fd);
                throw;
            }
            ::close(fd);
            break;
        }
    }
    const std::string prefix = ".AppConfig.ini.new-";
    RemoveStaleTemporaries(folder, prefix);
    const LockedTemporary next = MakeLockedTemporary(folder, prefix, prepared.next);
    prepared.nextFd = next.fd;
    WriteAll(next.fd, SettingsPointingAt(old.value_or(""), fileName), next.path);
    if (::fchmod(next.fd, mode) != 0)
        throw MigrationError(SystemError("cannot write " + next.path.string()));
}

void WriteContacts(const fs::path& file, const fs::path& source, const std::function<void(std::int64_t)>& progress,
                   JetDamage damage, MigrationSummary& summary)
{
    Connection connection;
    connection.open(file.string());
    // Nobody sees this file before it is whole and synced (MigrateContacts
    // renames it into place then), and a run that fails leaves it to be
    // removed: a journal, or a sync at the commit, would protect nothing.
    connection.execute("PRAGMA journal_mode = OFF");
    connection.execute("PRAGMA synchronous = OFF");
    Transaction transaction(connection);
    // Many rows to a statement: a statement on a table with AUTOINCREMENT
    // also reads and writes its counter, which would cost as much again per row.
    constexpr int kBatch = 256;
    auto insertOf = [&connection](int rows) {
        std::string sql = "INSERT INTO tblContacts (IDNo, ConName, ContactNo) VALUES ";
        for (int row = 0; row < rows; ++row)
            sql += row ? ",(?,?,?)" : "(?,?,?)";
        return Statement(connection, sql);
    };
    Statement batch = insertOf(kBatch);
    std::vector<JetContact> pending;
    pending.reserve(kBatch);
    auto flush = [&](Statement& insert) {
        int index = 1;
        for (const JetContact& contact : pending) {
            insert.bind(index++, contact.IDNo);
            for (const std::optional<std::string>* text : {&contact.ConName, &contact.ContactNo}) {
                if (*text)
                    insert.bind(index++, std::string_view(**text));
                else
                    insert.bindNull(index++);
            }
        }
        insert.run();
        insert.reset();
        pending.clear();
    };
    const JetTableInfo info = ReadJetContacts(
        source,
        [&](const JetContact& contact) {
            pending.push_back(contact);
            if (pending.size() == kBatch)
                flush(batch);
            if (progress && ++summary.contacts % 1000 == 0)
                progress(summary.contacts);
        },
        damage);
    if (!pending.empty()) {
        Statement rest = insertOf(int(pending.size()));
        flush(rest);
    }
    summary.contacts = info.rows;
    summary.stored = info.stored;
    // The next id: after the file's own counter (its last contacts may have
    // been deleted), or after the highest id where it has none.
    const std::int64_t last = std::max(info.counter.value_or(info.highestId), info.highestId);
    summary.nextId = last + 1;
    if (last > 0) {
        Statement sequence(connection,
                           "INSERT INTO sqlite_sequence (name, seq) SELECT 'tblContacts', ?1 "
                           "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'tblContacts')");
        sequence.bind(1, last);
        sequence.run();
        Statement raise(connection, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'tblContacts'");
        raise.bind(1, last);
        raise.run();
    }
    transaction.commit();
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// UTF-8 text as UTF-16 in the given byte order, after its byte-order mark.
std::string Utf16WithBom(std::string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const auto put = [&](char32_t unit) {
        out += char(bigEndian ? unit >> 8 : unit & 0xFF);
        out += char(bigEndian ? unit & 0xFF : unit >> 8);
    };
    const std::optional<std::u32string> points = Utf8CodePoints(text);
    if (!points)
        throw MigrationError("the file name is no valid UTF-8, so it cannot go into a UTF-16 AppConfig.ini");
    for (const char32_t c : *points) {
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

} // namespace

MigrationSummary MigrateContacts(const fs::path& source, const fs::path& target,
                                 const std::function<void(std::int64_t)>& progress, const MigrationOptions& options)
{
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0)
        throw MigrationError(target.string() + " exists already; name a new file");
    if (errno != ENOENT || target.filename().empty())
        throw MigrationError(SystemError("cannot make " + target.string(), target.filename().empty() ? EISDIR : errno));
    if (::lstat(source.c_str(), &info) != 0 && errno == ENOENT)
        throw MigrationError(source.string() + ": no such file");

    const SignalsRemovePending signals;
    const fs::path absolute = fs::absolute(target);
    const fs::path folder = absolute.parent_path();
    PreparedSettings settings;
    if (options.settings)
        PrepareSettings(settings, folder, target.filename().string());

    const std::string prefix = TemporaryPrefix(absolute);
    RemoveStaleTemporaries(folder, prefix);
    PendingFile written;
    const LockedTemporary temporary = MakeLockedTemporary(folder, prefix, written);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); } // the lock goes with it, after the file is in place or removed
    } closer{temporary.fd};
    if (const std::string failure = WriteContactSchema(temporary.path); !failure.empty())
        throw MigrationError(failure);
    MigrationSummary summary;
    try {
        WriteContacts(temporary.path, source, progress, options.salvage ? JetDamage::Salvage : JetDamage::Refuse,
                      summary);
    } catch (const JetError& error) {
        throw MigrationError(source.string() + ": " + error.what());
    } catch (const DatabaseError& error) {
        throw MigrationError("cannot write " + target.string() + ": " + error.what());
    }
    Sync(temporary.path, false);
    const SignalsHeld held; // from here on the files are put in place together
    RenameNoReplace(temporary.path, target, "the new file");
    written.Keep();
    if (options.settings) {
        // From here the target is this run's: a failure takes it back too.
        PendingFile placed(target);
        if (::rename(settings.next.path().c_str(), settings.file.c_str()) != 0)
            throw MigrationError(SystemError("cannot rewrite " + settings.file.string()));
        settings.next.Keep();
        summary.backup = settings.backup.path().filename().string();
        settings.backup.Keep();
        placed.Keep();
    }
    Sync(folder, true);
    return summary;
}

std::optional<fs::path> LockFileBeside(const fs::path& source)
{
    for (const char* extension : {".ldb", ".LDB"}) {
        fs::path lock = source;
        lock.replace_extension(extension);
        std::error_code error;
        if (lock != source && fs::exists(lock, error))
            return lock;
    }
    return std::nullopt;
}

std::string SettingsPointingAt(const std::string& content, const std::string& fileName)
{
    // A file saved as UTF-16 is edited as text and stays UTF-16, in its own
    // byte order: a UTF-8 line inside it would be no text at all.
    const bool littleEndian = content.starts_with("\xFF\xFE");
    if (littleEndian || content.starts_with("\xFE\xFF"))
        return Utf16WithBom(SettingsPointingAt(ProfileTextAsUtf8(content), fileName), !littleEndian);

    // The reader drops blanks around a value and one pair of quotes: keep a
    // name that has either whole by quoting it.
    const bool quote = !fileName.empty()
        && (IsBlank(fileName.front()) || IsBlank(fileName.back()) || fileName.front() == '"'
            || fileName.front() == '\'');
    const std::string setting = "DBNAME=" + (quote ? "\"" + fileName + "\"" : fileName);
    // Found as the program's reader finds it, so that the program reads what
    // is written; every other byte stays, a UTF-8 byte-order mark included.
    const std::size_t bom = content.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const std::string_view text = std::string_view(content).substr(bom);
    std::string newline = "\r\n"; // a new line ends as the file's first one does
    if (const std::size_t first = text.find_first_of("\r\n"); first != std::string::npos)
        newline = text.compare(first, 2, "\r\n") == 0 ? "\r\n" : std::string(text.substr(first, 1));
    const ProfilePlace place = FindProfileKey(text, "DB_SETTINGS", "DBNAME");
    const std::string head = content.substr(0, bom);
    if (place.lineStart)
        return head + std::string(text.substr(0, *place.lineStart)) + setting + std::string(text.substr(place.lineEnd));
    if (place.sectionEnd)
        return head + std::string(text.substr(0, *place.sectionEnd)) + (place.sectionLineEnded ? "" : newline) + setting
            + newline + std::string(text.substr(*place.sectionEnd));
    std::string whole = content;
    if (!whole.empty() && whole.back() != '\n' && whole.back() != '\r')
        whole += newline;
    return whole + "[DB_SETTINGS]" + newline + setting + newline;
}
