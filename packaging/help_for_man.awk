# SPDX-License-Identifier: GPL-3.0-or-later
# A program's --help as help2man reads it: "Usage:" capitalised, and the usage's continuation
# lines (indented, starting with "[") joined to it, so that the whole synopsis stays one.
NR == 1 { sub(/^usage:/, "Usage:"); held = $0; inUsage = held ~ /^Usage:/; next }
inUsage && /^[ \t]+\[/ { sub(/^[ \t]+/, ""); held = held " " $0; next }
{ print held; held = $0; inUsage = 0 }
END { if (NR > 0) print held }
