/*
 * Walks a folder tree and gathers the paths of its regular files into one list, which is sorted
 * once the walk is over. The recursion shares that list and a set of the folders already entered.
 */
#include "model/lumoFolderFiles.h"

#include <algorithm>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

void listInto(const std::string& folder, std::vector<std::string>& files,
              std::set<std::pair<dev_t, ino_t>>& visited)
{
    struct stat self;
    if (::stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
        return;
    // Device and inode identify a folder whatever path leads to it, so one reached a second time
    // ends the recursion here.
    if (!visited.insert({ self.st_dev, self.st_ino }).second)
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> subfolders;
    const std::string prefix = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = prefix + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // A link is listed when it leads to a file; a broken one or one
            // to a folder is left out.
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back(path);
        } else if (S_ISDIR(st.st_mode)) {
            subfolders.push_back(path);
        } else if (S_ISREG(st.st_mode)) {
            files.push_back(path);
        }
    }
    ::closedir(dir);
    // Subfolders wait until this folder is closed, so the depth of the tree does not add open
    // directory handles.
    for (const std::string& sub : subfolders)
        listInto(sub, files, visited);
}

} // namespace

std::vector<std::string> listFolderFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::set<std::pair<dev_t, ino_t>> visited;
    listInto(folder, files, visited);
    // readdir promises no order. Paths compare byte by byte, so "a/10" comes before "a/2".
    std::sort(files.begin(), files.end());
    return files;
}
