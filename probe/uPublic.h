// TPublic: the console's run-time binding of the library. It loads the
// library file with the system loader and resolves every entry point of the
// binding list, all or nothing; the rest of the console reaches the library
// only through these fields.
#pragma once

#include "bindinglist.h"
#include "velk100.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TPublic {
  public:
    static constexpr const char* kLibraryFileName = "libVelk100.so";
    // The versioned name, for a system that has the library without the development link.
    static constexpr const char* kLibrarySoName = "libVelk100.so.1";

    // Looks for the library in the program's own folder first, then through
    // the system's library search.
    TPublic();
    // Loads exactly this file (a path, or a bare name for the system search).
    explicit TPublic(std::string libraryPath);
    virtual ~TPublic();
    TPublic(const TPublic&) = delete;
    TPublic& operator=(const TPublic&) = delete;

    // 1 when the library was loaded and every required entry point resolved,
    // else 0 (the library is released again and every field left empty).
    // The optional entry points are looked up after that, each left empty
    // when the library lacks it.
    int32_t LoadDll();

    // The 98 names of the binding list, in lookup order.
    static std::span<const char* const> BindingNames();

    static std::string BytesToHexStr(std::span<const uint8_t> bytes);
    // Appends length(text) / 2 bytes; false on an odd length (the range error).
    static bool HexStrToBytes(std::string_view text, std::vector<uint8_t>& out);

#define PROBE_DECLARE_FIELD(name) decltype(&::name) name = nullptr;
    PROBE_BINDING_DECLARATION_ORDER(PROBE_DECLARE_FIELD)
    PROBE_HOST_LAYER(PROBE_DECLARE_FIELD)
    // Empty when the library does not export it.
    PROBE_OPTIONAL(PROBE_DECLARE_FIELD)
#undef PROBE_DECLARE_FIELD

    void* DllHandle = nullptr;

  private:
    void* OpenLibrary() const;
    void ClearFields();

    std::string libraryPath_; // empty: own folder, then system search
};
