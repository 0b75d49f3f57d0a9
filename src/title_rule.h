// Which terminals get a title, as docs/title.md states the rule: a function
// of an environment, so that it can be tried on any.
#ifndef INDIRECTION_TITLE_RULE_H
#define INDIRECTION_TITLE_RULE_H

// Whether the terminal that environment describes (NAME=value entries, as
// environ holds them, then nullptr) keeps a stack of titles, so that the old
// title can be put back. Every doubt says no.
bool keeps_a_title_stack(const char *const *environment);

#endif
