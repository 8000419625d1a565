#!/bin/sh
# Writes a man page from a hand-written template and the program's own --help,
# so the page names every option the program prints.
#
#   gen-man.sh TEMPLATE PROGRAM OUTPUT VERSION
#
# The template is troff with "@VERSION@" where the version goes and one line
# "@HELP@"; that line is replaced by the options
# of PROGRAM --help and, when that help lists "Commands:", by a section for
# each command with the options of PROGRAM COMMAND --help.
set -eu
template=$1
program=$2
output=$3
version=$4

# Help text on standard input to troff: "  -x, --long VALUE  text" lines become
# tagged paragraphs; a line ending with ":" that is not indented becomes a
# subheading; usage lines and other text become plain paragraphs.
to_troff() {
    awk '
    function esc(s) {
        gsub(/\\/, "\\e", s)
        gsub(/-/, "\\-", s)
        if (s ~ /^[.\047]/) s = "\\&" s
        return s
    }
    function bolden(left,   out, n, i, w, words) {
        n = split(left, words, " ")
        out = ""
        for (i = 1; i <= n; i++) {
            w = words[i]
            if (w ~ /^-/ || w ~ /^\//) {
                sub(/,$/, "", w)
                out = out (out == "" ? "" : (words[i-1] ~ /,$/ ? ", " : " ")) "\\fB" esc(w) "\\fR"
            } else {
                out = out " \\fI" esc(w) "\\fR"
            }
        }
        return out
    }
    /^usage: / { next }
    /^ *$/ { para = 1; next }
    /^[A-Z][^:]*:$/ { print ".SS \"" esc(substr($0, 1, length($0) - 1)) "\""; para = 0; next }
    /^  +[-\/A-Z]/ && match($0, /[^ ]  +/) {
        left = substr($0, 1, RSTART)
        sub(/^ +/, "", left)
        rest = substr($0, RSTART + 1)
        sub(/^ +/, "", rest)
        print ".TP"
        print bolden(left)
        print esc(rest)
        para = 0
        next
    }
    {
        line = $0
        sub(/^ +/, "", line)
        if (para) print ".PP"
        print esc(line)
        para = 0
    }'
}

help=$("$program" --help)
body=$(printf '%s\n' "$help" | awk '/^Commands:$/ { skip = 1; next } skip && /^ *$/ { skip = 0; next } !skip' | to_troff)
commands=$(printf '%s\n' "$help" | awk '/^Commands:$/ { on = 1; next } on && /^ *$/ { on = 0 } on { print $1 }')
if [ -n "$commands" ]; then
    body="$body
.SH COMMANDS"
    for c in $commands; do
        sub=$("$program" "$c" --help)
        usage=$(printf '%s\n' "$sub" | sed -n 's/^usage: //p' | head -n 1)
        body="$body
.SS \"$(printf '%s' "$usage" | sed 's/\\/\\e/g; s/-/\\-/g')\"
$(printf '%s\n' "$sub" | to_troff | sed 's/^\.SS "\(.*\)"$/.PP\n\\fI\1:\\fR/')"
    done
fi

tmp="$output.tmp"
# Through the environment: awk -v would read the backslashes as escapes.
PGR_MAN_BODY=$body PGR_MAN_VERSION=$version awk '$0 == "@HELP@" { print ENVIRON["PGR_MAN_BODY"]; next } { gsub(/@VERSION@/, ENVIRON["PGR_MAN_VERSION"]); print }' "$template" > "$tmp"
mv "$tmp" "$output"
