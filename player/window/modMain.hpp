// Start-up: one copy per user and display, the version check, then the main
// window for the rest of the program's life.
#pragma once

#include <sys/utsname.h>

#include <QString>
#include <QStringList>

namespace lyrabox::modMain {

// The program's entry: returns the process's exit status.
int Main(int argc, char** argv);

// The file named on the command line ("lyrabox [FILE]"), as an absolute path;
// a file: URL is taken as its local path. "" when none is given. --help and
// --version print and exit.
QString FileArgument(const QStringList& arguments);

// The system's version: the kernel's name and its version as
// major.minor.build, for example "Linux 6.1.0".
QString DoGetOSVersion();

// True when the version text (blanks around it removed) begins with "6": the
// rule that refused Windows Vista to 8.1 ("6.1.7601"). A Linux version text
// begins with the kernel's name, so the rule never refuses a Linux system.
bool OSIsVista();
bool OSIsVista(const QString& version_text);

// Tests: replaces the call that reads the system's version.
using UnameFunction = int (*)(struct utsname*);
void SetUnameForTests(UnameFunction uname_function);

}  // namespace lyrabox::modMain
