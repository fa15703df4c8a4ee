// The web page's files, built into velkd from velkd/web/ (web_assets.cmake).
#pragma once

#include <string_view>

namespace velkd {

std::string_view WebPage();   // index.html
std::string_view WebScript(); // velkd.js
std::string_view WebStyle();  // velkd.css

} // namespace velkd
