#include "Migration.h"

#include "JetContacts.h"
#include "NewDatabase.h"
#include "ProfileReader.h"
#include "Sqlite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string SystemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A name beside target that nothing else uses, for writing before the rename.
fs::path TemporaryBeside(const fs::path& target)
{
    std::string leaf = ".";
    leaf += target.filename().string();
    leaf += ".migrating-XXXXXX";
    std::string name = (target.parent_path() / leaf).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw MigrationError(SystemError("cannot write in " + target.parent_path().string()));
    ::close(fd);
    // The contact file is made anew under this name, refusing anything there.
    ::unlink(name.c_str());
    return name;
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
void RenameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        throw MigrationError(SystemError("cannot put the new file at " + to.string()));
    // A file system without that rename: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        throw MigrationError(SystemError("cannot put the new file at " + to.string()));
    ::unlink(from.c_str());
}

void WriteContacts(const fs::path& file, const fs::path& source, const std::function<void(std::int64_t)>& progress,
                   MigrationSummary& summary)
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
    const JetTableInfo info = ReadJetContacts(source, [&](const JetContact& contact) {
        pending.push_back(contact);
        if (pending.size() == kBatch)
            flush(batch);
        if (progress && ++summary.contacts % 1000 == 0)
            progress(summary.contacts);
    });
    if (!pending.empty()) {
        Statement rest = insertOf(int(pending.size()));
        flush(rest);
    }
    summary.contacts = info.rows;
    // The next id: after the file's own counter (its last contacts may have
    // been deleted), or after the highest id where it has none.
    const std::int64_t last = std::max(info.counter.value_or(info.highestId), info.highestId);
    summary.nextId = last + 1;
    if (last > 0) {
        Statement sequence(connection, "INSERT INTO sqlite_sequence (name, seq) SELECT 'tblContacts', ?1 "
                                       "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'tblContacts')");
        sequence.bind(1, last);
        sequence.run();
        Statement raise(connection, "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'tblContacts'");
        raise.bind(1, last);
        raise.run();
    }
    transaction.commit();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// UTF-8 text as UTF-16 in the given byte order, after its byte-order mark.
std::string Utf16WithBom(std::string_view text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const auto put = [&](char32_t unit) {
        out += char(bigEndian ? unit >> 8 : unit & 0xFF);
        out += char(bigEndian ? unit & 0xFF : unit >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (lead < 0x80)
            length = 1;
        else if ((lead >> 5) == 0x6)
            length = 2;
        else if ((lead >> 4) == 0xE)
            length = 3;
        else if ((lead >> 3) == 0x1E)
            length = 4;
        if (length == 0 || i + length > text.size())
            throw MigrationError("the file name is no valid UTF-8, so it cannot go into a UTF-16 AppConfig.ini");
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                throw MigrationError("the file name is no valid UTF-8, so it cannot go into a UTF-16 AppConfig.ini");
            c = (c << 6) | (next & 0x3F);
        }
        i += length;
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
                                 const std::function<void(std::int64_t)>& progress)
{
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found)
        throw MigrationError(target.string() + " exists already; name a new file");
    if (fs::symlink_status(source, ec).type() == fs::file_type::not_found)
        throw MigrationError(source.string() + ": no such file");

    const fs::path temporary = TemporaryBeside(fs::absolute(target));
    if (const std::string failure = CreateContactDatabase(temporary); !failure.empty())
        throw MigrationError(failure);
    MigrationSummary summary;
    try {
        WriteContacts(temporary, source, progress, summary);
        Sync(temporary, false);
        RenameNoReplace(temporary, target);
    } catch (const JetError& error) {
        fs::remove(temporary, ec);
        throw MigrationError(source.string() + ": " + error.what());
    } catch (const DatabaseError& error) {
        fs::remove(temporary, ec);
        throw MigrationError("cannot write " + target.string() + ": " + error.what());
    } catch (...) {
        fs::remove(temporary, ec);
        throw;
    }
    Sync(fs::absolute(target).parent_path(), true);
    return summary;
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
    const std::string newline = content.find("\r\n") != std::string::npos || content.empty() ? "\r\n" : "\n";

    // Lines with their ends, so that every other line is kept byte for byte.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < content.size();) {
        std::size_t end = content.find('\n', at);
        end = end == std::string::npos ? content.size() : end + 1;
        lines.push_back(content.substr(at, end - at));
        at = end;
    }
    auto bare = [](std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        return Trimmed(line);
    };
    auto ending = [&](const std::string& line) {
        const std::size_t cut = line.find_last_not_of("\r\n");
        return cut == std::string::npos ? line : line.substr(cut + 1);
    };

    // As the reader does: the first [DB_SETTINGS] section, up to the next
    // section, and its first DBNAME.
    std::optional<std::size_t> section;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = bare(lines[i]);
        if (line.empty() || line[0] != '[')
            continue;
        const std::size_t close = line.find(']');
        if (EqualsIgnoringCase(Trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)),
                               "DB_SETTINGS")) {
            section = i;
            break;
        }
    }
    if (!section) {
        std::string text = content;
        if (!text.empty() && text.back() != '\n')
            text += newline;
        return text + "[DB_SETTINGS]" + newline + setting + newline;
    }
    std::size_t i = *section + 1;
    for (; i < lines.size(); ++i) {
        const std::string line = bare(lines[i]);
        if (!line.empty() && line[0] == '[')
            break;
        if (line.empty() || line[0] == ';')
            continue;
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && EqualsIgnoringCase(Trimmed(line.substr(0, equals)), "DBNAME")) {
            lines[i] = setting + (ending(lines[i]).empty() ? newline : ending(lines[i]));
            std::string text;
            for (const std::string& l : lines)
                text += l;
            return text;
        }
    }
    if (ending(lines[*section]).empty())
        lines[*section] += newline;
    lines.insert(lines.begin() + std::ptrdiff_t(*section + 1), setting + newline);
    std::string text;
    for (const std::string& l : lines)
        text += l;
    return text;
}

void PointSettingsAt(const fs::path& folder, const std::string& fileName)
{
    if (fileName.find_first_of("\r\n") != std::string::npos)
        throw MigrationError("a file name with a line break cannot go into the settings");
    const fs::path settings = folder / "AppConfig.ini";
    std::error_code ec;
    std::string old;
    const bool existed = fs::symlink_status(settings, ec).type() != fs::file_type::not_found;
    if (existed) {
        if (!fs::is_regular_file(settings, ec))
            throw MigrationError(settings.string() + " is not a plain file");
        std::ifstream in(settings, std::ios::binary);
        old.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            throw MigrationError(SystemError("cannot read " + settings.string()));
        fs::copy_file(settings, folder / "AppConfig.ini.bak", fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw MigrationError("cannot keep a copy as AppConfig.ini.bak: " + ec.message());
    }
    const fs::path temporary = folder / ".AppConfig.ini.new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << SettingsPointingAt(old, fileName);
        out.flush();
        if (!out)
            throw MigrationError(SystemError("cannot write " + temporary.string()));
    }
    fs::rename(temporary, settings, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw MigrationError("cannot write " + settings.string() + ": " + ec.message());
    }
}
