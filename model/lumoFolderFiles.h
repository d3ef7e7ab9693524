#ifndef LUMO_FOLDER_FILES_H
#define LUMO_FOLDER_FILES_H

#include <string>
#include <vector>

// The files under `folder`, its subfolders included, sorted by name. Links
// to files are listed; links to folders are not followed and every real
// folder is visited once; broken links and names starting with "." are
// skipped. Names are kept as the file system's bytes.
std::vector<std::string> listFolderFiles(const std::string& folder);

#endif
