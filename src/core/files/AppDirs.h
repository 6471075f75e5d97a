#pragma once

#include <QString>

#include <string>

namespace tarnis {

// The environment variable that names the application directory (the folder of tasks/, plugins/, models/).
inline constexpr const char* kAppDirEnvironment = "TARNIS_APP_DIR";

// Why the stores live where they do.
enum class StoreLocationKind {
    chosen,      // setApplicationDirectory (--app-dir, tests)
    environment, // TARNIS_APP_DIR
    portable,    // next to the executable, in a folder the program may write to
    userData,    // the user's data folder: an installed copy, or an executable folder that cannot be written
};

struct StoreLocation {
    std::string directory;
    StoreLocationKind kind;
};

// The application directory and the rule that chose it, the first that applies: a directory set with
// `setApplicationDirectory`; TARNIS_APP_DIR; the executable's folder when the program can write there and is not
// an installed copy (no "../share/tarnis" beside it: root may write into /usr/bin, but a package's program keeps
// its data per user); else the user's data folder (QStandardPaths::AppDataLocation; both programs call themselves
// Tarnis, so the editor and tarnis-run share it). Without a trailing separator.
StoreLocation storeLocation();
// The same rule for an executable in `executableDirectory`, leaving out what `setApplicationDirectory` chose.
StoreLocation storeLocationFor(const QString& executableDirectory);
std::string getApplicationDirectory();
void setApplicationDirectory(const std::string& directory);
void resetApplicationDirectory();
// The folder that holds the running executable.
QString executableDirectory();
// Where the files installed with the program live, for an executable in `executableDirectory`: "<it>/<name>" in
// the portable layout (and the build tree), "<it>/../share/tarnis/<name>" in an installed one. Empty when neither
// exists.
QString installedDataDirectory(const QString& executableDirectory, const QString& name);

// "<application directory><sep><name><sep>", created with any missing parents on first use. Throws a Failure when
// the directory cannot be created.
std::string applicationSubdirectory(const std::string& name);
// With false, `applicationSubdirectory` only names the folders and creates none: for a process that must leave the
// application directory as it found it (a headless run that saves nothing). A missing store then reads as empty.
void setStoreFoldersCreatedOnUse(bool create);

// Joins a directory (with or without a trailing separator) and a file name with the platform's separator.
std::string joinPath(const std::string& directory, const std::string& name);

// The version of the application, from the build's project version; empty when none is known.
std::string getAppVersion();

} // namespace tarnis
