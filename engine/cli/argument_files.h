#pragma once
// "@path" elements of the process's argument list: each names a text file whose lines are split
// into words like a POSIX shell does (blanks, quotes, backslash escapes; no comments) and take
// its place. Words read from a file are not expanded again.

#include <string>
#include <vector>

namespace tovask {

// Walks `argv` from the program name on and returns the new list. When at least one element
// was expanded, prints "tovask %s" with the new list after the program name joined by blanks.
// A file that cannot be read or holds an unclosed quote is a UsageError naming the file.
std::vector<std::string> expand_file_arguments(const std::vector<std::string>& argv);

}  // namespace tovask
