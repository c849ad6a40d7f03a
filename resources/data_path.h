#pragma once
// Where the show's loose files are looked for, so that it runs from any directory and once
// installed: the current directory first, then the program's own directory, then the data
// directory of an installation (found from the program's place, so an unpacked package works
// wherever it lies, and at the place the build was configured to install to).
#include <string>
#include <vector>

// The directories looked in, in order, without repeats; "." stands for the current directory.
std::vector<std::string> data_search_dirs();
// The path of the first file called `name` in those directories, or "" when there is
// none. A name that holds a '/' is a path of its own and is only looked for as given.
std::string data_find_file(const std::string& name);
// The directories of data_search_dirs() as a message lists them: "., /opt/x/bin, ...".
std::string data_search_text();
// Tools: loose files are also looked for in `dir`, right after the current directory (the
// palette an L-system file names lies beside that file).
void data_add_search_dir(const std::string& dir);
