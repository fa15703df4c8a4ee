/* A C host's view of the public header: it must compile as strict C89 (and
 * later C and C++) without a warning. */
#include "velk100.h"

int main(void) {
    char version[14];
    return GetDllVersion(version) == (int32_t)sizeof version ? VELK_OK : VELK_NOT_OPEN;
}
