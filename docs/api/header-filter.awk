# SPDX-License-Identifier: Apache-2.0
# Turns the comments of a public header into Doxygen comments, so that the
# API reference is made from the headers as they are written:
#  - the header's opening comment becomes the file's description;
#  - a comment on lines of its own documents the declaration after it, and
#    every further call declared right after it (one comment for a pair of
#    calls, as "Suspend a filter ... and resume it");
#  - a comment after code on the same line documents that line's member;
#  - the licence line, section rules, clang-format switches and the layout
#    checks stay plain;
#  - the indented examples inside comments become code blocks, and the
#    characters of the running text that Doxygen would take for commands or
#    emphasis (a backslash, '#', a quoted '*') are escaped.
# Usage: awk -f header-filter.awk header.h > filtered/header.h

function plain(text) {
    return text ~ /SPDX-License-Identifier/ || text ~ /clang-format (on|off)/ ||
           text ~ /^[[:space:]]*\/\* *[-=][-=][-=][-=]/
}

# Escapes the running text of a comment line, outside double quotes: a
# backslash or '#' would start a Doxygen command, a lone quoted '*' emphasis.
# Character by character, since awks differ on backslashes in gsub.
function escape(text,    out, i, c, quoted, n) {
    out = ""
    quoted = 0
    n = length(text)
    for (i = 1; i <= n; i++) {
        c = substr(text, i, 1)
        if (c == "\"") quoted = !quoted
        else if (!quoted && (c == "\\" || c == "#")) c = "\\" c
        else if (c == "*" && substr(text, i - 1, 1) ~ /['"]/ && substr(text, i + 1, 1) ~ /['"]/) c = "\\*"
        out = out c
    }
    return out
}

function leading(text) {
    match(text, /^[ \t]*/)
    return RLENGTH
}

# One line of a comment, the opening line excluded: an example line (indented
# four or more beyond the text) goes into a code block.
function comment_line(line,    body, starred, code, closing, out) {
    starred = line ~ /^[[:space:]]*\*([[:space:]]|\/|$)/
    closing = line ~ /\*\/[[:space:]]*$/
    if (starred) {
        body = line
        sub(/^[[:space:]]*\*/, "", body)
        code = body !~ /^[[:space:]]*\// && leading(body) >= 5 && body !~ /^[[:space:]]*$/
    } else {
        code = leading(line) >= text_column + 4 && line !~ /^[[:space:]]*$/
    }
    out = ""
    if (code && !in_code) { out = out prefix "\\code{.c}\n"; in_code = 1 }
    if (!code && in_code) { out = out prefix "\\endcode\n"; in_code = 0 }
    if (!code) line = escape(line)
    if (closing && in_code) {
        sub(/\*\/[[:space:]]*$/, "\\endcode */", line)
        in_code = 0
    }
    return out line
}

# A declaration of a call, a type, a macro or a constant begins the line.
function declaration(line) {
    return line ~ /^(WXR_API|typedef|#define|enum|struct|static inline)[[:space:]]/
}

BEGIN { file_doc = 0; in_comment = 0; pending = ""; run = 0; calls = 0; rule_above = -10 }

{
    line = $0

    if (in_comment) {
        if (!keep_plain) line = comment_line(line)
        buffer = buffer "\n" line
        if ($0 ~ /\*\//) {
            in_comment = 0
            print buffer
            if (keep_plain) run = 0
            else { pending = buffer; run = 1; calls = 0 }
        }
        next
    }

    # A comment that starts a line (indented or not).
    if (line ~ /^[[:space:]]*\/\*/) {
        keep_plain = plain(line)
        # A section title sits between two rules.
        if (keep_plain && line ~ /[-=][-=][-=][-=]/ && line ~ /\*\/[[:space:]]*$/) rule_above = NR
        else if (NR == rule_above + 1 && line ~ /\*\/[[:space:]]*$/) keep_plain = 1
        in_code = 0
        text_column = leading(line) + 3
        prefix = substr("                                        ", 1, text_column)
        if (!keep_plain) {
            opening = line
            sub(/^[[:space:]]*\/\*/, "", opening)
            opening = escape(opening)
            if (!file_doc && NR <= 3) {
                # The opening comment: the file's description.
                line = substr(line, 1, leading(line)) "/** \\file" opening
                file_doc = 1
            } else {
                line = substr(line, 1, leading(line)) "/**" opening
            }
        }
        if ($0 ~ /\*\//) {
            print line
            if (keep_plain) run = 0
            else { pending = line; run = 1; calls = 0 }
        } else {
            in_comment = 1
            buffer = line
        }
        next
    }

    if (line ~ /^[[:space:]]*$/) { run = 0; print line; next }

    # The layout checks are for the compiler only.
    if (line ~ /^WXR_STATIC_ASSERT/) { print line; next }

    # A further call in the run of one comment gets that comment again.
    if (run && line ~ /^WXR_API[[:space:]]/) {
        if (calls > 0) print pending
        calls++
    } else if (run && declaration(line)) {
        calls++
    }

    # A comment after code documents the member on that line.
    if (line ~ /[^[:space:]].*\/\* / && line !~ /^#define [A-Za-z0-9_]+\(/) {
        comment = substr(line, index(line, "/* ") + 3)
        line = substr(line, 1, index(line, "/* ") - 1) "/**< " escape(comment)
    }
    print line
}
