#pragma once

#include <string>
#include <vector>

// Starting other programs (the external text editor, the web browser). A program gets its argument
// vector as it is, never through a shell: blanks, quotes and semicolons in a path stay part of it.
namespace NProcess {

// Starts `argv[0]` (looked up on PATH when it holds no slash) with the arguments `argv` and does not
// wait for it; the program is not left as this process's child (no zombie once it ends). Answers ""
// when the program runs, else why it could not start ("No such file or directory"...). Any thread.
std::string StartDetached(const std::vector<std::string>& argv);

}
