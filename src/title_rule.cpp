// docs/title.md's rule of which terminals get a title, as a function of an
// environment.
#include "title_rule.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

// What follows prefix in text where text begins with it, or nullptr.
// Compared letter by letter, so that a shorter text ends the comparison at
// its end.
template <std::size_t Size> const char *after(const char *text, const char (&prefix)[Size])
{
    for (std::size_t at = 0; at < Size - 1; ++at)
        if (text[at] != prefix[at])
            return nullptr;
    return text + Size - 1;
}

// The value in entry ("NAME=value") if name names it, or nullptr.
template <std::size_t Size> const char *value_of(const char *entry, const char (&name)[Size])
{
    const char *const rest = after(entry, name);
    return rest != nullptr && *rest == '=' ? rest + 1 : nullptr;
}

// The value of whichever of names names entry, or nullptr.
template <std::size_t... Sizes>
const char *value_of(const char *entry, const char (&...names)[Sizes])
{
    const char *value = nullptr;
    static_cast<void>((((value = value_of(entry, names)) != nullptr) || ...));
    return value;
}

// What follows family in term where term names one of it: the family's name
// alone, or followed by '-' or '.' and the rest (xterm-256color,
// screen.xterm); or nullptr.
template <std::size_t Size> const char *family_of(const char *term, const char (&family)[Size])
{
    const char *const rest = after(term, family);
    return rest != nullptr && (*rest == '\0' || *rest == '-' || *rest == '.') ? rest : nullptr;
}

// Which of the names the rule reads an entry can be, by its first letter.
enum class Names : unsigned char { none, term, colorterm, windowid, of_steps_2_and_3, of_step_3 };

constexpr Names names_beginning(unsigned char letter)
{
    switch (letter) {
    case 'T':
        return Names::term;
    case 'C':
        return Names::colorterm;
    case 'W':
        return Names::windowid;
    case 'S':
    case 'K':
    case 'Z':
    case 'I':
    case 'V':
    case 'N':
        return Names::of_steps_2_and_3;
    case 'X':
    case 'A':
    case 'M':
        return Names::of_step_3;
    default:
        return Names::none;
    }
}

// The same, looked up in one step: most entries name none of them.
constexpr std::array<Names, 256> by_first_letter = [] {
    std::array<Names, 256> names{};
    for (std::size_t letter = 0; letter < names.size(); ++letter)
        names[letter] = names_beginning(static_cast<unsigned char>(letter));
    return names;
}();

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
        switch (by_first_letter[static_cast<unsigned char>(entry[0])]) {
        case Names::term:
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
        case Names::colorterm:
            if ((value = value_of(entry, "COLORTERM")) != nullptr)
                keeps_none |= std::strncmp(value, "rxvt", 4) == 0;
            break;
        case Names::windowid:
            if ((value = value_of(entry, "WINDOWID")) != nullptr)
                keeps_none |= std::strcmp(value, "0") == 0;
            break;
        case Names::of_steps_2_and_3:
            keeps_none |= value_of(entry, "STY", "KONSOLE_VERSION", "ZUTTY_VERSION", "ZELLIJ",
                                   "INSIDE_EMACS", "VIM_TERMINAL", "NVIM") != nullptr;
            [[fallthrough]]; // KITTY_WINDOW_ID and VTE_VERSION begin as marks of step 2 do
        case Names::of_step_3:
            if ((value = value_of(entry, "XTERM_VERSION", "VTE_VERSION", "KITTY_WINDOW_ID",
                                  "ALACRITTY_WINDOW_ID", "ALACRITTY_LOG", "MLTERM")) != nullptr)
                keeps_one |= *value != '\0';
            break;
        case Names::none:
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
    const char *rest;
    if ((rest = family_of(term, "xterm")) != nullptr)
        return keeps_one || tmux_pane || std::strcmp(rest, "-kitty") == 0;
    if (family_of(term, "screen") != nullptr)
        return tmux_pane;
    return family_of(term, "alacritty") != nullptr || family_of(term, "mlterm") != nullptr ||
           family_of(term, "foot") != nullptr || family_of(term, "tmux") != nullptr;
}
