// CDesCipher: the session's cipher object. The DES exports that use it are
// not available yet; the session creates and destroys it all the same.
#pragma once

namespace velk {

class CDesCipher {};

} // namespace velk
