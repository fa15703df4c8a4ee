# Reads velk100.h's plain comments as Doxygen documentation, without changing
# the header: a comment line before a declaration documents it, a comment
# after a #define documents the macro, a "---- Title ----" line opens a group,
# and the opening comment describes the file. Other files pass unchanged.
FILENAME !~ /velk100\.h$/ { print; next }
NR == 1 && /^\/\*$/ { print "/** @file velk100.h"; next }
/^\/\* ---- .* ---- \*\/$/ {
    title = $0
    sub(/^\/\* ---- /, "", title)
    sub(/ ---- \*\/$/, "", title)
    if (open) print "/** @} */"
    print "/** @name " title " */"
    print "/** @{ */"
    open = 1
    next
}
/^\/\* / { sub(/^\/\* /, "/** "); print; next }
/^#define [A-Za-z_0-9]+ .*\/\* .*\*\/$/ { sub(/\/\* /, "/**< "); print; next }
/^typedef .*; \/\* .*\*\/$/ { sub(/\/\* /, "/**< "); print; next }
/^#ifdef __cplusplus$/ && open && seenDecls { print "/** @} */"; open = 0 }
/^VELK_API/ { seenDecls = 1 }
{ print }
