#pragma once

#include <filesystem>

// The folder that holds the running executable, symbolic links resolved: the
// program keeps its settings and its data there.
std::filesystem::path ProgramDirectory();

// Tests run many "programs" from one executable; this makes ProgramDirectory()
// answer with the given folder (an empty path restores the real one).
void OverrideProgramDirectory(const std::filesystem::path& directory);
