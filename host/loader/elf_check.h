// Checking that a file is a shared object this machine can load, before dlopen maps it: a
// truncated file would make the dynamic loader touch pages past its end (SIGBUS), and a file
// for another machine would be refused with a less precise reason.
#pragma once

#include <string>

namespace tevhost {

// An empty string when the file at `path` is an ELF shared object of this machine's class,
// byte order and machine whose every segment lies within the file; otherwise what is wrong.
std::string CheckSharedObjectFile(const std::string& path);

}  // namespace tevhost
