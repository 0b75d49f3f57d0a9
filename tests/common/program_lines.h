// The three lines the program writes, as tests/lines.txt holds them: every
// test that checks them reads that file.
#ifndef INDIRECTION_TESTS_PROGRAM_LINES_H
#define INDIRECTION_TESTS_PROGRAM_LINES_H

#include <string>
#include <vector>

// Each line, without its line end.
const std::vector<std::string> &program_lines();

// The lines, each ended as the program ends it: "\n" on POSIX, "\r\n" on Windows.
std::string program_output(const std::string &eol = "\n");

#endif
