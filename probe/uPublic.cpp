/*
 * Binds the library at run time: OpenLibrary picks a file to open, LoadDll resolves the required
 * entry points through the binding-list macros and then the optional ones, and the destructor
 * releases the handle. The required lookups are chained with &&, so the first missing symbol ends
 * the chain, and on that failure every field is cleared before the handle is closed. LoadDll
 * returns 1 at once while a handle is held, so a second call does not reload.
 */
#include "uPublic.h"

#include "hexconv.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace {

#define PROBE_NAME_STRING(name) #name,
// Each lookup-order name becomes its string plus a comma, so the array lists names in the order
// LoadDll resolves them.
constexpr const char* kBindingNames[] = {PROBE_BINDING_LOOKUP_ORDER(PROBE_NAME_STRING)};
#undef PROBE_NAME_STRING

static_assert(std::size(kBindingNames) == 98, "the binding list has 98 names");

// A field is written only when the symbol is found; on a miss it keeps its previous value.
template <typename F> bool Resolve(void* handle, const char* name, F& field) {
    void* symbol = dlsym(handle, name);
    if (!symbol) return false;
    field = reinterpret_cast<F>(symbol);
    return true;
}

std::string OwnFolder() {
    std::error_code ec;
    // Any error reading the executable's link yields an empty folder, which skips the
    // beside-the-program attempt.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

} // namespace

TPublic::TPublic() = default;

TPublic::TPublic(std::string libraryPath) : libraryPath_(std::move(libraryPath)) {}

TPublic::~TPublic() {
    if (DllHandle) dlclose(DllHandle);
}

std::span<const char* const> TPublic::BindingNames() {
    return kBindingNames;
}

void* TPublic::OpenLibrary() const {
    // An explicit path is tried alone, with no fallback.
    if (!libraryPath_.empty()) return dlopen(libraryPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string folder = OwnFolder();
    if (!folder.empty()) {
        const std::string beside = folder + "/" + kLibraryFileName;
        if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    // The system search includes the program's run path (an installed tree's library folder).
    if (void* handle = dlopen(kLibraryFileName, RTLD_NOW | RTLD_LOCAL)) return handle;
    return dlopen(kLibrarySoName, RTLD_NOW | RTLD_LOCAL);
}

void TPublic::ClearFields() {
#define PROBE_CLEAR_FIELD(name) name = nullptr;
    PROBE_BINDING_DECLARATION_ORDER(PROBE_CLEAR_FIELD)
    PROBE_HOST_LAYER(PROBE_CLEAR_FIELD)
    PROBE_OPTIONAL(PROBE_CLEAR_FIELD)
#undef PROBE_CLEAR_FIELD
}

int32_t TPublic::LoadDll() {
    if (DllHandle) return 1;
    void* handle = OpenLibrary();
    if (!handle) return 0;
#define PROBE_RESOLVE_FIELD(name) &&Resolve(handle, #name, name)
    // Resolved in list order; the first missing name stops the lookup.
    const bool bound =
        true PROBE_BINDING_LOOKUP_ORDER(PROBE_RESOLVE_FIELD) PROBE_HOST_LAYER(PROBE_RESOLVE_FIELD);
#undef PROBE_RESOLVE_FIELD
    if (!bound) {
        // Nothing may point into the released library.
        ClearFields();
        dlclose(handle);
        return 0;
    }
// The optional lookups ignore their results.
#define PROBE_RESOLVE_OPTIONAL(name) Resolve(handle, #name, name);
    PROBE_OPTIONAL(PROBE_RESOLVE_OPTIONAL)
#undef PROBE_RESOLVE_OPTIONAL
    DllHandle = handle;
    return 1;
}

std::string TPublic::BytesToHexStr(std::span<const uint8_t> bytes) {
    return probe::BytesToHexStr(bytes);
}

bool TPublic::HexStrToBytes(std::string_view text, std::vector<uint8_t>& out) {
    return probe::HexStrToBytes(text, out);
}
