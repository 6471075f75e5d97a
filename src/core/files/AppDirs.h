#pragma once

#include <string>

namespace tarnis {

// The directory that holds the running executable, without a trailing separator. Tests and the headless runner
// may point it elsewhere with `setApplicationDirectory`.
std::string getApplicationDirectory();
void setApplicationDirectory(const std::string& directory);
void resetApplicationDirectory();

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
