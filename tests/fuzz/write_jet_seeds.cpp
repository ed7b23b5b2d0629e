// write_jet_seeds FOLDER: small Jet 3 and Jet 4 files of the tests' own
// writer, as seeds for the Jet reader's fuzzer (the Access fixtures are all
// Jet 4): text in several code pages, a column deleted, names as Memo on a
// chain of long-value pages.
#include "JetWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace jw = jetwriter;

namespace {

jw::Database Contacts(jw::Format format, int codePage, bool memo, bool deleted)
{
    jw::Database db;
    db.format = format;
    db.codePage = codePage;
    jw::Table table = jw::ContactsTable(format);
    if (memo) {
        table.columns[1].type = jw::kMemo;
        table.columns[1].size = 0;
    }
    if (deleted) { // a column Notes between the two texts, deleted after the rows were stored
        jw::Column notes = table.columns[1], number = table.columns[2];
        notes.name = "Notes";
        notes.varIndex = 1;
        number.number = 3;
        number.varIndex = 2;
        table.stored = {table.columns[0], table.columns[1], notes, number};
        table.stored[2].number = 2;
        table.columns = {table.columns[0], table.columns[1], number};
    }
    const char* names[] = {"Ana", "Иван", "Ελένη", "José"};
    for (int id = 1; id <= 4; ++id) {
        jw::Row row{{"IDNo", jw::Value::Number(id)}, {"ContactNo", jw::Value::Text(std::to_string(555000 + id))}};
        const std::string name = codePage == 1252 ? "Zoë" : names[id % 4 == 0 ? 0 : (codePage == 1251 ? 1 : 2)];
        row["ConName"] = memo && id == 2 ? jw::Value::Text(std::string(300, 'x') + name, jw::Value::Memo::Chain, 100)
                                         : jw::Value::Text(name);
        if (deleted && id % 2)
            row["Notes"] = jw::Value::Text("n");
        table.rows.push_back(row);
    }
    table.autoNumber = 4;
    db.tables.push_back(table);
    return db;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: write_jet_seeds FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    int written = 0;
    for (const jw::Format format : {jw::Format::Jet3, jw::Format::Jet4})
        for (const int codePage : {1251, 1252, 1253})
            for (const bool memo : {false, true})
                for (const bool deleted : {false, true}) {
                    const std::string bytes = jw::Write(Contacts(format, codePage, memo, deleted));
                    const std::string name = std::string(format == jw::Format::Jet3 ? "jet3" : "jet4") + "-cp"
                        + std::to_string(codePage) + (memo ? "-memo" : "") + (deleted ? "-deleted" : "") + ".mdb";
                    FILE* out = std::fopen((folder / name).c_str(), "wb");
                    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out))
                        return 1;
                    ++written;
                }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
