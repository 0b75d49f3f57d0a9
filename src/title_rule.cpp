// docs/title.md's rule of which terminals get a title, as a function of an
// environment.
#include "title_rule.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// The value in entry ("NAME=value") if name names it, or nullptr. Compared
// letter by letter, so that a shorter entry ends the comparison at its end.
template <std::size_t Size> const char *value_of(const char *entry, const char (&name)[Size])
{
    for (std::size_t at = 0; at < Size - 1; ++at)
        if (entry[at] != name[at])
            return nullptr;
    return entry[Size - 1] == '=' ? entry + Size : nullptr;
}

// The value of whichever of names names entry, or nullptr.
template <std::size_t... Sizes>
const char *value_of(const char *entry, const char (&...names)[Sizes])
{
    const char *value = nullptr;
    static_cast<void>((((value = value_of(entry, names)) != nullptr) || ...));
    return value;
}

} // namespace

// docs/title.md's rule, in its three steps, read in one pass over the
// environment, which is often large and mostly not ours: an entry's first
// letter says at once which names it can be. TERM given twice counts as
// getenv reads it, the first; a mark counts wherever it stands.
bool keeps_a_title_stack(const char *const *environment)
{
    const char *term = nullptr;
    bool keeps_none = false; // a mark of step 2, which counts even empty
    bool keeps_one = false;  // a mark of step 3 that an xterm TERM needs
    bool tmux_pane = false;  // tmux's, with which a screen or xterm TERM is a pane
    for (; *environment != nullptr; ++environment) {
        const char *const entry = *environment;
        const char *value;
        switch (entry[0]) {
        case 'T':
            if ((value = value_of(entry, "TERM")) != nullptr) {
                if (term == nullptr)
                    term = value;
            } else if ((value = value_of(entry, "TERM_PROGRAM")) != nullptr) {
                keeps_none |=
                    std::strcmp(value, "tmux") != 0 && std::strcmp(value, "terminology") != 0;
            } else if ((value = value_of(entry, "TERMINOLOGY")) != nullptr) {
                keeps_one |= *value != '\0';
            } else if ((value = value_of(entry, "TMUX")) != nullptr) {
                tmux_pane |= *value != '\0';
            }
            break;
        case 'C':
            if ((value = value_of(entry, "COLORTERM")) != nullptr)
                keeps_none |= std::strncmp(value, "rxvt", 4) == 0;
            break;
        case 'W':
            if ((value = value_of(entry, "WINDOWID")) != nullptr)
                keeps_none |= std::strcmp(value, "0") == 0;
            break;
        case 'S':
        case 'K':
        case 'Z':
        case 'I':
        case 'V':
        case 'N':
            keeps_none |= value_of(entry, "STY", "KONSOLE_VERSION", "ZUTTY_VERSION", "ZELLIJ",
                                   "INSIDE_EMACS", "VIM_TERMINAL", "NVIM") != nullptr;
            [[fallthrough]]; // KITTY_WINDOW_ID and VTE_VERSION begin as marks of step 2 do
        case 'X':
        case 'A':
        case 'M':
            if ((value = value_of(entry, "XTERM_VERSION", "VTE_VERSION", "KITTY_WINDOW_ID",
                                  "ALACRITTY_WINDOW_ID", "ALACRITTY_LOG", "MLTERM")) != nullptr)
                keeps_one |= *value != '\0';
            break;
        default:
            break;
        }
    }
    // 1. No TERM: no title.
    if (term == nullptr)
        return false;
    // 2. A mark of a terminal known to keep no stack, or not shown to: no title.
    if (keeps_none)
        return false;
    // 3. The terminal names itself as one that keeps a stack: by TERM alone
    // where it names one terminal, as screen with tmux's mark, or as xterm
    // with the mark of one that keeps a stack.
    const char *end = term;
    while (*end != '\0' && *end != '-' && *end != '.')
        ++end;
    const std::string_view family(term, static_cast<std::size_t>(end - term));
    if (family == "xterm")
        return keeps_one || tmux_pane || std::strcmp(end, "-kitty") == 0;
    if (family == "screen")
        return tmux_pane;
    return family == "alacritty" || family == "mlterm" || family == "foot" || family == "tmux";
}
