// SPDX-License-Identifier: MIT
// The one page of --web, its style and its script, all inside the program:
// nothing comes from elsewhere, so the page works on a box without
// internet.
#pragma once

#include <string>
#include <string_view>

namespace lampcore {

// The page; menu_json is the commands it offers (see web_server.cpp), put
// in as data.
std::string web_page_html(std::string_view title, std::string_view menu_json);
extern const std::string_view web_page_css;
extern const std::string_view web_page_js;

}  // namespace lampcore
