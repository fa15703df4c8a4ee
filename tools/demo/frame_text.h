// How the demo shows a request frame: hex, with every card key in it shown as
// "(set)", so no key ever reaches the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string RequestText(const std::vector<uint8_t>& frame);
