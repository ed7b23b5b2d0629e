#pragma once

class QApplication;

// Names the program for the desktop (so docks group its window with its
// entry and icon) and reads its command line: --help and --version answer
// and end it; any other argument is an error. Qt's own options (-platform,
// -style) are taken by QApplication before. Returns the status to exit with,
// or -1 to go on.
int ReadCommandLine(QApplication& app);
