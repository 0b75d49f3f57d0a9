/*
 * Reads the expected lines from disk once, on first use, and joins them with the line end a caller
 * picks.
 */
#include "program_lines.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

const std::vector<std::string> &program_lines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> read;
        std::ifstream file(INDIRECTION_LINES);
        for (std::string line; std::getline(file, line);)
            read.push_back(line);
        // A file that cannot be opened also lands here, as getline then fails at once.
        if (read.empty()) {
            std::fprintf(stderr, "no lines in %s\n", INDIRECTION_LINES);
            std::exit(125);
        }
        return read;
    }();
    return lines;
}

std::string program_output(const std::string &eol)
{
    std::string text;
    // The last line gets eol too: "a" and "b" give "a\nb\n".
    for (const std::string &line : program_lines())
        text += line + eol;
    return text;
}
