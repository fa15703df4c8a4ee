# Reads velk100.h's plain C comments as Doxygen documentation, without changing
# the header. Other files pass unchanged. Line numbers are kept, so Doxygen's
# warnings point at the header's own lines.
#
#   /*                           the file's opening comment describes the file
#   /* ---- Title ---- */        opens a group (a topic page of the reference); a
#   /* ---- Title ----           heading may go on with a description, in which
#    * text                      "@param name text" describes an argument and
#    * @param addr text          "@retval code text" a result that every export of
#    * @retval 3 text            the group shares: each export of the group gets
#    */                          them in its own documentation
#   /* summary                   documents the declaration below it: the summary
#    *                           (up to a blank comment line or the first @ line)
#    * details                   is its brief line; @param, @retval and @return
#    * @param name text          as in Doxygen. Its own @param or @retval replaces
#    * @retval 6 text            the group's for that argument or code, and the
#    */                          arguments are listed in declaration order
#   #define NAME value /* text */  documents the macro (also a typedef's line,
#                                and a #define continued over lines with "\")
#   /* as Name, on session       above VelkSessionName: the export Name's
#    *                           documentation, brief line, text, arguments and
#    * details                   results, for the handle session's twin. Its own
#    * @retval 8 text            text follows Name's, and its own @param, @retval
#    */                          and @return replace Name's; its group's @param
#                                and @retval stand in for those of Name's group
#
# An @param or @retval goes on over the following lines up to a blank comment
# line or the next @ line.

FILENAME !~ /velk100\.h$/ { print; next }

function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

# The text of a comment line without its comment marks.
function body(line) {
    sub(/^\/\*+ ?/, "", line)
    sub(/^ *\*\/$/, "", line)
    sub(/ *\*\/$/, "", line)
    sub(/^ \* ?/, "", line)
    sub(/^ \*$/, "", line)
    return line
}

function slug(title,  s) {
    s = tolower(title)
    sub(/ *[(:].*$/, "", s)
    gsub(/[^a-z0-9]+/, "_", s)
    sub(/^_+/, "", s)
    sub(/_+$/, "", s)
    return s
}

# Splits the comment lines cl[1..cn] into the brief and detail lines (kept
# as they stand) and the @param / @retval / @return entries.
function parse_comment(   i, t, what, key, rest) {
    kn = 0; np = 0; nr = 0; ret = ""
    split("", lp); split("", lr)
    what = "brief"
    for (i = 1; i <= cn; i++) {
        t = body(cl[i])
        if (i == 1) sub(/^\/\*+ ?/, "", t)
        if (t ~ /^@(param|retval|return)( |$)/) {
            if (t ~ /^@param /) {
                rest = trim(substr(t, 8)); key = rest; sub(/ .*/, "", key)
                rest = substr(rest, length(key) + 1)
                if (!(key in lp)) pord[++np] = key
                lp[key] = trim(rest); what = "param:" key
            } else if (t ~ /^@retval /) {
                rest = trim(substr(t, 9)); key = rest; sub(/ .*/, "", key)
                rest = substr(rest, length(key) + 1)
                if (!(key in lr)) rord[++nr] = key
                lr[key] = trim(rest); what = "retval:" key
            } else {
                ret = trim(substr(t, 8)); what = "return"
            }
            continue
        }
        if (what ~ /^param:/ && t != "") { lp[substr(what, 7)] = lp[substr(what, 7)] " " trim(t); continue }
        if (what ~ /^retval:/ && t != "") { lr[substr(what, 8)] = lr[substr(what, 8)] " " trim(t); continue }
        if (what == "return" && t != "") { ret = ret " " trim(t); continue }
        if (what != "brief" && what != "text") what = "text"
        if (t == "" && what == "brief") what = "text"
        kept[++kn] = t
    }
}

# The argument names of a declaration (C text), in order, into args[1..na].
function parse_args(decl,   s, i, c, depth, arg, name) {
    na = 0
    s = decl
    if (!match(s, /[A-Za-z_][A-Za-z0-9_]*[ ]*\(/)) return
    s = substr(s, RSTART + RLENGTH)
    depth = 0; arg = ""
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "(") depth++
        if (c == ")") { if (depth == 0) break; depth-- }
        if (c == "," && depth == 0) { add_arg(arg); arg = ""; continue }
        arg = arg c
    }
    add_arg(arg)
}

function add_arg(a,   name) {
    a = trim(a)
    if (a == "" || a == "void") return
    if (match(a, /\(\*[A-Za-z_0-9]+\)/)) name = substr(a, RSTART + 2, RLENGTH - 3)
    else { name = a; sub(/.*[^A-Za-z_0-9]/, "", name) }
    args[++na] = name
}

function numeric_sort(keys, n,   i, j, t) {
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && keys[j - 1] + 0 > keys[j] + 0; j--) { t = keys[j]; keys[j] = keys[j - 1]; keys[j - 1] = t }
}

# The name a declaration (C text) declares: the word before its first "(".
function decl_name(decl,   s) {
    if (!match(decl, /[A-Za-z_][A-Za-z0-9_]*[ ]*\(/)) return ""
    s = substr(decl, RSTART, RLENGTH)
    sub(/[ ]*\($/, "", s)
    return s
}

# The export whose documentation a handle session's twin takes ("as Name, on
# session" above VelkSessionName, Name documented before it), or "".
function twin_of(name,   base) {
    if (kn < 1 || kept[1] !~ /^as [A-Za-z_][A-Za-z0-9_]*, on session$/) return ""
    base = kept[1]
    sub(/^as /, "", base)
    sub(/, on session$/, "", base)
    return (name == "VelkSession" base && (base in doc_brief)) ? base : ""
}

# The kept lines as text: the brief line (up to the first blank line) into
# brief_text, every later paragraph into body_text, paragraphs joined by <p>.
function kept_text(   i, para) {
    brief_text = ""; body_text = ""; para = ""
    for (i = 1; i <= kn && kept[i] != ""; i++) brief_text = trim(brief_text " " trim(kept[i]))
    for (; i <= kn; i++) {
        if (kept[i] == "") {
            if (para != "") body_text = body_text " <p> " para
            para = ""
        } else para = trim(para " " trim(kept[i]))
    }
    if (para != "") body_text = body_text " <p> " para
}

# Prints the buffered comment as Doxygen documentation of the declaration
# that follows it (decl, or "" when none follows), keeping the line count.
function flush_comment(decl,   i, entries, codes, nc, k, out, name, base, text, own_ret, more) {
    parse_comment()
    entries = ""
    base = ""
    if (decl != "") {
        name = decl_name(decl)
        base = twin_of(name)
        parse_args(decl)
        for (i = 1; i <= na; i++) {
            text = ""
            if (args[i] in lp) text = lp[args[i]]
            else if (args[i] in gp) text = gp[args[i]]
            else if (base != "" && ((base, args[i]) in doc_param)) text = doc_param[base, args[i]]
            else continue
            entries = entries " @param " args[i] " " text
            doc_param[name, args[i]] = text
        }
        # Arguments named in the comment that the declaration lacks: kept, so
        # Doxygen reports them.
        for (i = 1; i <= np; i++) {
            out = 1
            for (k = 1; k <= na; k++) if (args[k] == pord[i]) out = 0
            if (out) entries = entries " @param " pord[i] " " lp[pord[i]]
        }
        own_ret = ret
        if (ret == "" && base != "") ret = doc_ret[base]
        if (ret != "") entries = entries " @return " ret
        nc = 0; split("", codes)
        for (k in lr) codes[++nc] = k
        # An export with its own @return returns only what it says; a twin
        # returns what its export returns.
        if (base != "" && own_ret == "") {
            split(doc_codes[base], more, " ")
            for (k in more) if (!(more[k] in lr)) codes[++nc] = more[k]
        } else if (base == "" && ret == "") for (k in gr) if (!(k in lr)) codes[++nc] = k
        numeric_sort(codes, nc)
        doc_codes[name] = ""
        for (i = 1; i <= nc; i++) {
            k = codes[i]
            if (k in lr) text = lr[k]
            else if (base != "" && ((base, k) in doc_own)) text = doc_own[base, k]
            else if (k in gr) text = gr[k]
            else text = doc_group[base, k]
            entries = entries " @retval " k " " text
            doc_codes[name] = doc_codes[name] " " k
            if (k in lr) doc_own[name, k] = text
            else doc_group[name, k] = text
        }
        doc_ret[name] = ret
        kept_text()
        doc_brief[name] = brief_text
        doc_body[name] = body_text
    } else {
        for (i = 1; i <= np; i++) entries = entries " @param " pord[i] " " lp[pord[i]]
        if (ret != "") entries = entries " @return " ret
        for (i = 1; i <= nr; i++) entries = entries " @retval " rord[i] " " lr[rord[i]]
    }
    if (base != "") {
        # The export's text, then the twin's own, all on the comment's first line
        # (the rest blank, so the lines below keep their numbers).
        print "/** @brief as @ref " base ", on session: " doc_brief[base] doc_body[base] body_text entries " */"
        for (i = 2; i <= cn; i++) print ""
        cn = 0
        return
    }
    for (i = 1; i <= kn; i++) {
        out = (i == 1) ? "/** @brief " kept[i] : " * " kept[i]
        if (i == kn) out = out entries " */"
        print out
    }
    for (i = kn + 1; i <= cn; i++) print ""
    cn = 0
}

function close_group() {
    if (open) { printf "/** @} */ "; open = 0 }
}

# A line of a group heading's description: shared arguments and results are
# kept for the group's exports and shown as a list.
function group_line(line,   t, key, rest) {
    t = body(line)
    if (t ~ /^@param /) {
        rest = trim(substr(t, 8)); key = rest; sub(/ .*/, "", key)
        gp[key] = trim(substr(rest, length(key) + 1)); gwhat = "param:" key
        return " * - argument `" key "`: " gp[key]
    }
    if (t ~ /^@retval /) {
        rest = trim(substr(t, 9)); key = rest; sub(/ .*/, "", key)
        gr[key] = trim(substr(rest, length(key) + 1)); gwhat = "retval:" key
        return " * - result " key ": " gr[key]
    }
    if (t == "") gwhat = ""
    else if (gwhat ~ /^param:/) { gp[substr(gwhat, 7)] = gp[substr(gwhat, 7)] " " trim(t); return " *   " trim(t) }
    else if (gwhat ~ /^retval:/) { gr[substr(gwhat, 8)] = gr[substr(gwhat, 8)] " " trim(t); return " *   " trim(t) }
    return line
}

# A declaration after a comment: gathered up to its semicolon.
indecl {
    decl = decl " " $0
    dl[++dn] = $0
    if ($0 ~ /;/) {
        flush_comment(decl)
        for (i = 1; i <= dn; i++) print dl[i]
        indecl = 0
    }
    next
}

# The line after a comment: a declaration, or anything else.
aftercomment {
    aftercomment = 0
    if ($0 ~ /^VELK_API /) {
        indecl = 1; decl = $0; dn = 1; dl[1] = $0
        if ($0 ~ /;/) { flush_comment(decl); print $0; indecl = 0 }
        next
    }
    flush_comment("")
}

ingroup {
    if ($0 ~ /\*\/$/) {
        ingroup = 0
        t = body($0)
        print ((t == "") ? " */" : group_line($0) " */") " /** @{ */"
        open = 1
        next
    }
    print group_line($0)
    next
}

incomment {
    cl[++cn] = $0
    if ($0 ~ /\*\//) { incomment = 0; aftercomment = 1 }
    next
}

NR == 1 && /^\/\*$/ { print "/** @file velk100.h"; next }

/^\/\* ---- .* ---- \*\/$/ {
    title = $0
    sub(/^\/\* ---- /, "", title)
    sub(/ ---- \*\/$/, "", title)
    close_group()
    split("", gp); split("", gr)
    print "/** @defgroup " slug(title) " " title " */ /** @{ */"
    open = 1
    next
}

/^\/\* ---- .* ----$/ {
    title = $0
    sub(/^\/\* ---- /, "", title)
    sub(/ ----$/, "", title)
    close_group()
    split("", gp); split("", gr); gwhat = ""
    print "/** @defgroup " slug(title) " " title
    ingroup = 1
    next
}

/^\/\* / {
    cn = 1; cl[1] = $0
    if ($0 ~ /\*\//) aftercomment = 1
    else incomment = 1
    next
}

# A #define continued over lines (a backslash ending each but the last), with
# its comment behind the value: the comment documents the macro.
/^#define [A-Za-z_0-9]+.*\\$/ { indefine = 1; definedoc = 0 }
indefine {
    if (!definedoc && sub(/\/\* /, "/**< @brief ")) definedoc = 1
    more = ($0 ~ /\\$/)
    # Inside the comment the backslash is no part of the text (the comment goes
    # on over the line end without it).
    if (definedoc == 1 && $0 !~ /\*\//) sub(/ *\\$/, "")
    else if ($0 ~ /\*\//) definedoc = 2
    print
    if (!more) indefine = 0
    next
}
/^#define [A-Za-z_0-9]+ .*\/\* .*\*\/$/ { sub(/\/\* /, "/**< @brief "); print; next }
/^typedef .*; \/\* .*\*\/$/ { sub(/\/\* /, "/**< @brief "); print; next }
/^#ifdef __cplusplus$/ && open { print "/** @} */"; open = 0 }
{ print }

END {
    if (incomment || aftercomment) flush_comment("")
}
