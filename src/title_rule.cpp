// docs/title.md's rule of which terminals get a title, as a function of an
// environment.
#include "title_rule.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// The value in entry ("NAME=value") if one of names names it, or nullptr.
template <std::size_t... Sizes>
const char *value_of(const char *entry, const char (&...names)[Sizes])
{
    const char *value = nullptr;
    const auto try_name = [entry, &value](const char *name, std::size_t length) {
        // Most entries are none of ours, and their first letter says so at once.
        if (value == nullptr && entry[0] == name[0] && std::strncmp(entry, name, length) == 0 &&
            entry[length] == '=')
            value = entry + length + 1;
    };
    (try_name(names, Sizes - 1), ...);
    return value;
}

} // namespace

// docs/title.md's rule, in its three steps, read in one pass over the
// environment, which is often large and mostly not ours. TERM given twice
// counts as getenv reads it, the first; a mark counts wherever it stands.
bool keeps_a_title_stack(const char *const *environment)
{
    const char *term = nullptr;
    bool keeps_none = false; // a mark of step 2
    bool keeps_one = false;  // a mark of step 3 that an xterm TERM needs
    bool tmux_pane = false;  // tmux's, with which a screen or xterm TERM is a pane
    for (; *environment != nullptr; ++environment) {
        const char *entry = *environment;
        const char *value;
        if ((value = value_of(entry, "TERM")) != nullptr) {
            if (term == nullptr)
                term = value;
        } else if (value_of(entry, "STY", "KONSOLE_VERSION", "ZUTTY_VERSION", "ZELLIJ",
                            "INSIDE_EMACS", "VIM_TERMINAL", "NVIM") != nullptr) {
            keeps_none = true; // even empty
        } else if ((value = value_of(entry, "COLORTERM")) != nullptr) {
            keeps_none |= std::strncmp(value, "rxvt", 4) == 0;
        } else if ((value = value_of(entry, "WINDOWID")) != nullptr) {
            keeps_none |= std::strcmp(value, "0") == 0;
        } else if ((value = value_of(entry, "TERM_PROGRAM")) != nullptr) {
            keeps_none |= std::strcmp(value, "tmux") != 0 && std::strcmp(value, "terminology") != 0;
        } else if ((value = value_of(entry, "XTERM_VERSION", "VTE_VERSION", "KITTY_WINDOW_ID",
                                     "TERMINOLOGY", "ALACRITTY_WINDOW_ID", "ALACRITTY_LOG",
                                     "MLTERM")) != nullptr) {
            keeps_one |= *value != '\0';
        } else if ((value = value_of(entry, "TMUX")) != nullptr) {
            tmux_pane |= *value != '\0';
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
    const std::string_view family(term, std::strcspn(term, "-."));
    if (std::strcmp(term, "xterm-kitty") == 0 || family == "alacritty" || family == "mlterm" ||
        family == "foot" || family == "tmux")
        return true;
    if (family == "screen")
        return tmux_pane;
    if (family == "xterm")
        return keeps_one || tmux_pane;
    return false;
}
