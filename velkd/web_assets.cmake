# Writes OUT, a C++ file holding velkd/web/'s files as byte arrays (run as
# cmake -DSRC=... -DOUT=... -P web_assets.cmake at build time).
set(body "// Made by velkd/web_assets.cmake from velkd/web/: do not edit.\n#include \"web_assets.h\"\n\nnamespace velkd {\nnamespace {\n")
foreach(pair "index.html;kPage" "velkd.js;kScript" "velkd.css;kStyle")
  list(GET pair 0 file)
  list(GET pair 1 name)
  file(READ ${SRC}/${file} hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR bytes "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND body "const char ${name}[] = {${hex}};\nconstexpr unsigned long ${name}Size = ${bytes};\n")
endforeach()
string(APPEND body "} // namespace\n\n"
  "std::string_view WebPage() { return {kPage, kPageSize}; }\n"
  "std::string_view WebScript() { return {kScript, kScriptSize}; }\n"
  "std::string_view WebStyle() { return {kStyle, kStyleSize}; }\n\n} // namespace velkd\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
