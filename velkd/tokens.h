// The API's bearer tokens: a file of one `TOKEN ROLE` a line (role read or
// admin), "#" starts a comment line, blank lines skipped. A token is looked up
// in time that does not depend on how much of it matches any known one:
// every token's digest is compared, each in constant time. Tokens are never
// logged or shown; an entry is named by its line.
#pragma once

#include "routes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkd {

class Tokens {
  public:
    // From the file's text; errors name the line, never the token.
    bool Parse(std::string_view text, const std::string& file, std::string& error);
    // The role the token has; Role::Anyone when it is none of them. line:
    // the entry's line in the file (for the log).
    Role Find(std::string_view token, size_t& line) const;
    size_t Size() const { return entries_.size(); }

  private:
    struct Entry {
        std::array<uint8_t, 32> digest;
        Role role;
        size_t line;
    };
    std::vector<Entry> entries_;
};

// The tokens file read whole; refused when group or others have any access
// to it (it must be the service's own, mode 600 or 400).
bool LoadTokens(const std::string& path, Tokens& out, std::string& error);

} // namespace velkd
