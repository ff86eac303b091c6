/* JSON string literals for reports built in a growing string (the
 * resident packs', the post-processing status), beside the bounded,
 * allocation-free writers of diag/json_out.h. */
#ifndef PSX_JSON_QUOTE_H
#define PSX_JSON_QUOTE_H

#include <string>

/* Appends text as a whole JSON string literal, quotes included: '"' and
 * '\\' get a backslash, bytes 0..31 become \u00xx in lower case, every
 * other byte is copied as it is. Null gives "". Not json_escape_string:
 * that one is bounded, writes upper case and re-codes bytes outside valid
 * UTF-8, which these reports do not. */
void json_append_quoted(std::string &out, const char *text);

/* Appends text as the inside of a JSON string literal, by the rules of
 * json_escape_text's flags (diag/json_out.h), unbounded. Null appends
 * nothing. */
void json_append_escaped(std::string &out, const char *text, unsigned flags);

#endif
