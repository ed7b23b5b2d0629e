#include "ServerSettings.h"

#include "DatabaseError.h"

#include <libpq-fe.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Whether a URI with a password (scheme://user:password@) begins at `at`.
bool UriWithPasswordAt(std::string_view text, std::size_t at)
{
    const std::size_t authority = text.find("://", at);
    if (authority == std::string_view::npos)
        return false;
    const std::string_view rest = text.substr(authority + 3);
    const std::size_t end = rest.find_first_of("@/?");
    return end != std::string_view::npos && rest[end] == '@' && rest.substr(0, end).find(':') != std::string_view::npos;
}

// Whether a text carries a password in any of the forms libpq takes: a key
// (password=, sslpassword=, %-escaped or not), a URI's user:password@ at its
// start or inside any value (dbname=postgresql://u:p@host/db, which libpq
// and the server would echo in their messages). The last of several values
// wins in libpq, so a password followed by an empty one counts as well.
bool HoldsPassword(std::string_view text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\')
            continue; // an escape inside a quoted value
        if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            c = char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        }
        plain += char(std::tolower(static_cast<unsigned char>(c)));
    }
    if (plain.find("password") != std::string::npos)
        return true;
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const std::string* form : {&lower, &plain})
        for (const std::string_view scheme : {"postgresql://", "postgres://"})
            for (std::size_t at = form->find(scheme); at != std::string::npos; at = form->find(scheme, at + 1))
                if (UriWithPasswordAt(*form, at))
                    return true;
    return false;
}

struct ParsedOptions {
    PQconninfoOption* options = nullptr;
    ~ParsedOptions() { PQconninfoFree(options); }
    std::string operator[](std::string_view key) const
    {
        for (const PQconninfoOption* option = options; option && option->keyword; ++option)
            if (key == option->keyword)
                return option->val ? option->val : "";
        return {};
    }
};

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

using Service = std::map<std::string, std::string>;

// The definition of service in one service file, as libpq reads it: lines
// "[name]" and "key=value", blanks at either end dropped, "#" comments.
// Nothing when the file or the service is not there.
std::optional<Service> ServiceIn(const std::string& file, const std::string& name, std::string_view what)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::optional<Service> found;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        std::size_t start = 0;
        while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])))
            ++start;
        line.erase(0, start);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (found)
                break;
            inside = line.size() > 1 && line.back() == ']' && line.substr(1, line.size() - 2) == name;
            if (inside)
                found.emplace();
            continue;
        }
        if (!inside)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw DatabaseError("08P01",
                                "the service file " + file + " named by " + std::string(what)
                                    + " has a line that is not key=value in its service");
        (*found)[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return found;
}

// The service's definition, looked up where libpq looks: the file
// PGSERVICEFILE names or ~/.pg_service.conf, then pg_service.conf in
// PGSYSCONFDIR or the system's folder for it.
Service ServiceDefinition(const std::string& name, std::string_view what)
{
    std::string own = Environment("PGSERVICEFILE");
    if (own.empty()) {
        // libpq takes the home folder from the password database, not from HOME.
        if (const passwd* user = getpwuid(geteuid()); user && user->pw_dir)
            own = std::string(user->pw_dir) + "/.pg_service.conf";
    }
    std::string system = Environment("PGSYSCONFDIR");
    if (system.empty())
        system = "/etc/postgresql-common";
    system += "/pg_service.conf";
    for (const std::string& file : {own, system})
        if (!file.empty())
            if (std::optional<Service> found = ServiceIn(file, name, what))
                return *found;
    throw DatabaseError("08P01",
                        std::string(what) + " names a service that is not defined in " + own + " nor in " + system
                            + " (or PGSERVICEFILE)");
}

// A host reached over TCP, as opposed to a Unix socket folder (or libpq's
// default socket when no host is named at all).
bool ReachedOverNetwork(const std::string& hostaddr, const std::string& hosts)
{
    if (!hostaddr.empty())
        return true;
    std::size_t start = 0;
    while (start <= hosts.size()) {
        const std::size_t end = std::min(hosts.find(',', start), hosts.size());
        const std::string_view host = std::string_view(hosts).substr(start, end - start);
        if (!host.empty() && host.front() != '/' && host.front() != '@')
            return true;
        start = end + 1;
    }
    return false;
}

// A time as the server reads one for lock_timeout and statement_timeout: a
// whole number, in milliseconds or with a unit (ms, s, min, h, d); nothing
// for 0, which asks for no limit. Throws for anything else.
std::optional<std::chrono::milliseconds> Duration(std::string value, const std::string& name, std::string_view what)
{
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::size_t digits = 0;
    while (digits < value.size() && std::isdigit(static_cast<unsigned char>(value[digits])))
        ++digits;
    std::string unit = value.substr(digits);
    while (!unit.empty() && unit.front() == ' ')
        unit.erase(0, 1);
    static const std::map<std::string, long long> kUnits{{"", 1},        {"ms", 1},      {"s", 1000},
                                                         {"min", 60000}, {"h", 3600000}, {"d", 86400000}};
    const auto factor = kUnits.find(unit);
    if (digits == 0 || digits > 9 || factor == kUnits.end())
        throw DatabaseError("22023",
                            "the options of " + std::string(what) + " give " + name
                                + " a value the program cannot read: write a whole number with ms, s, "
                                  "min or h, for example "
                                + name + "=5s");
    const long long milliseconds = std::stoll(value.substr(0, digits)) * factor->second;
    if (milliseconds == 0)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

// Takes lock_timeout and statement_timeout out of server options as libpq
// passes them on (-c name=value, -cname=value or --name=value, words split
// at blanks not escaped with a backslash); the rest stays as it was.
void ReadLimits(const std::string& options, ServerSettings& settings, std::string_view what)
{
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == '\\' && i + 1 < options.size()) {
            word += options[++i];
        } else if (options[i] == ' ' || options[i] == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += options[i];
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string setting;
        if (words[i] == "-c" && i + 1 < words.size())
            setting = words[++i];
        else if (words[i].starts_with("-c") || words[i].starts_with("--")) // -cname=value, --name=value
            setting = words[i].substr(2);
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos)
            continue;
        std::string name = setting.substr(0, equals);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return c == '-' ? '_' : char(std::tolower(c)); });
        if (name == "lock_timeout")
            settings.lockTimeout = Duration(setting.substr(equals + 1), name, what);
        else if (name == "statement_timeout")
            settings.statementTimeout = Duration(setting.substr(equals + 1), name, what);
    }
}

DatabaseError PasswordRefusal(std::string_view what)
{
    return DatabaseError("28000",
                         std::string(what)
                             + " holds a password (password=, sslpassword= or user:password@, in any of "
                               "its values), which is never kept there: remove it and put it in ~/.pgpass "
                               "(or the file PGPASSFILE names) instead");
}

} // namespace

void RefusePasswordIn(const std::string& connection, std::string_view what)
{
    if (HoldsPassword(connection))
        throw PasswordRefusal(what);
    char* error = nullptr;
    ParsedOptions parsed{PQconninfoParse(connection.c_str(), &error)};
    // libpq's own reason quotes the string, which is not shown.
    PQfreemem(error);
    if (!parsed.options)
        throw DatabaseError("08P01",
                            std::string(what)
                                + " cannot be read as a connection string (postgresql://host/dbname, or "
                                  "host=... dbname=...): look at its quotes, brackets, %-escapes and "
                                  "key names");
}

ServerSettings CheckServerSettings(const std::string& connection, std::string_view what)
{
    RefusePasswordIn(connection, what);
    const ParsedOptions parsed{PQconninfoParse(connection.c_str(), nullptr)};
    // What the string leaves unset, libpq takes from the service, then from
    // the environment: the same order here.
    std::string serviceName = parsed["service"];
    if (serviceName.empty())
        serviceName = Environment("PGSERVICE");
    Service service;
    if (!serviceName.empty()) {
        service = ServiceDefinition(serviceName, what);
        // A service file may hold the password itself, as ~/.pgpass does;
        // in any other of its values libpq or the server would echo it.
        for (const auto& [key, value] : service)
            if (key != "password" && key != "sslpassword" && HoldsPassword(std::string(key).append("=").append(value)))
                throw PasswordRefusal("the service " + serviceName + " that " + std::string(what) + " names");
    }
    const auto setting = [&](const char* key, const char* variable) {
        std::string value = parsed[key];
        if (value.empty())
            if (const auto found = service.find(key); found != service.end())
                value = found->second;
        if (value.empty())
            value = Environment(variable);
        return value;
    };
    ServerSettings settings;
    // A password from ~/.pgpass must never cross the network in clear text,
    // nor go to a server that is not the one named: unless a mode was chosen,
    // the connection is encrypted and the server's certificate checked.
    settings.defaultEncryption = ReachedOverNetwork(setting("hostaddr", "PGHOSTADDR"), setting("host", "PGHOST"))
        && setting("sslmode", "PGSSLMODE").empty();
    settings.options = setting("options", "PGOPTIONS");
    ReadLimits(settings.options, settings, what);
    settings.connectTimeout = setting("connect_timeout", "PGCONNECT_TIMEOUT");
    return settings;
}

std::string CheckedServerText(std::string text)
{
    // Not the word alone: "password authentication failed" is the server's
    // own, and tells the user what to mend.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    bool quotes = false;
    for (std::size_t at = lower.find("password"); at != std::string::npos && !quotes;
         at = lower.find("password", at + 1)) {
        std::size_t next = at + 8;
        while (next < lower.size() && lower[next] == ' ')
            ++next;
        quotes = next < lower.size() && (lower[next] == '=' || lower[next] == ':');
    }
    for (const std::string_view scheme : {"postgresql://", "postgres://"})
        for (std::size_t at = lower.find(scheme); at != std::string::npos && !quotes; at = lower.find(scheme, at + 1))
            quotes = UriWithPasswordAt(lower, at);
    if (quotes)
        return "(the message is not shown: it quotes a setting that holds a password)";
    return text;
}

std::string SetLimitsSql(const ServerSettings& settings)
{
    // Whole numbers of the program's own making, never the setting's text.
    const auto milliseconds = [](const std::optional<std::chrono::milliseconds>& limit) {
        return std::to_string(limit ? limit->count() : 0);
    };
    return "SET LOCAL lock_timeout = " + milliseconds(settings.lockTimeout)
        + "; SET LOCAL statement_timeout = " + milliseconds(settings.statementTimeout);
}
