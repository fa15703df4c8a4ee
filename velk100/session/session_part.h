// The state a feature keeps per session (the cipher's, server mode's, the
// card keys), carried by the session without its knowing what it is: the
// feature defines its part, makes it on first use and finds it again by its
// id. The session destroys its parts first when it closes, before its line,
// connection and window, so a part's threads end while all they use stands.
#pragma once

#include <cstddef>

namespace velk {

class SessionPart {
  public:
    virtual ~SessionPart() = default;
};

enum class PartId : size_t { Cipher, Server, CardKeys, Count };

} // namespace velk
