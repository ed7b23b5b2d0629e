#pragma once

#include <filesystem>
#include <optional>

// What the command line asks for. --help, --version and a wrong argument are
// answered before any window system is touched, so that they work with no
// display (over ssh, in a package build) and make no file.
struct CommandLine {
    std::optional<int> exitStatus;      // set when the program has answered and ends
    std::filesystem::path settingsFile; // --config FILE, or empty for AppConfig.ini beside the program
};

// Reads argv as given: Qt's own options (-platform, -style, ...) are let
// through for QApplication, which takes them afterwards.
CommandLine ReadCommandLine(int argc, char* argv[]);

// Names the program for the desktop, so that docks group its window with its
// entry and icon. Needs the application object.
void NameApplication();
