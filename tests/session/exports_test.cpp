// The shared library exports exactly its public names: the 102 export names,
// the host window functions and the handle sessions' exports, and nothing
// else (no internals, nothing of the C++ runtime).
#include "api/command_table.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The flat C interface names; the first test checks there are 102 of them, so adding or removing a
// name here also means changing that count.
const char* const kExports[] = {"OpenVelk",
                                "CloseVelk",
                                "SetWaitTime",
                                "SetReadIntervalTime",
                                "StartComm",
                                "StopComm",
                                "WriteCommData",
                                "ListComPorts",
                                "GetDllVersion",
                                "GetData",
                                "GetRealTimeRecord",
                                "PackResponseByte",
                                "ReadCardSN",
                                "ReadBlockData",
                                "WriteBlockData",
                                "AddCash",
                                "DecCash",
                                "InitBurse",
                                "ReadSectorData",
                                "WriteSectorData",
                                "WriteSectorKey",
                                "OpenLed",
                                "CloseLed",
                                "OpenBeep",
                                "CloseBeep",
                                "InitCard",
                                "UnInitCard",
                                "WriteCard",
                                "UpdateCard",
                                "ClearCard",
                                "ReadCard",
                                "SetCardSector",
                                "SetCardRootKey",
                                "GetAttendImage",
                                "GetAttendGenchar",
                                "GetRegmodel",
                                "GetStorechar",
                                "GetSearch",
                                "GetAttendUpChar",
                                "ClearImage",
                                "GetVfypwd",
                                "WriteFingerCard",
                                "WriteParamCard",
                                "ClearWaterParamCard",
                                "WriteWaterBurse",
                                "WriteChargeBurse",
                                "ConnectTcpTerminal",
                                "DisConnectTcpTerminal",
                                "SendDataToTcpTerminal",
                                "StartServerListen",
                                "StopServerListen",
                                "SendRealTimeResponse",
                                "RecvRecord",
                                "DeleteRecord",
                                "Re_RecvRecord",
                                "ClearRecord",
                                "TerminalOutFactorySet",
                                "ConfigTerminalParam",
                                "SetTerminalAppType",
                                "SetTerminalFlag",
                                "SetTerminalCommType",
                                "SetAddress",
                                "SetRecordMode",
                                "SetResponseTime",
                                "SetCardInterval",
                                "SetLock",
                                "SetCardOverTime",
                                "SetAccessMode",
                                "SetBlackOrWhiteVersion",
                                "GetTerminalParam",
                                "AuthGroup",
                                "AuthGrade",
                                "InitTerminal",
                                "SetTerminalKey",
                                "SetTerminalTime",
                                "ComminateTest",
                                "SetTerminalIp",
                                "SetTerminalMac",
                                "SetTerminalPort",
                                "SetServerIp",
                                "SetServerPort",
                                "SetPinIdAndPd",
                                "SetTerminalQuota",
                                "SetWuXianAddress",
                                "SetTerminalCardSector",
                                "DownLoadFont",
                                "GetTerminalSN",
                                "SetTerminalSN",
                                "SetCardTimeSegment",
                                "SetBeepTime",
                                "SetAccessValidTime",
                                "SetSuperPassword",
                                "SetLCDTitle",
                                "DownLoadIcBlackOrWhite",
                                "CardIsBlackOrWhite",
                                "DownLoadIDBlackOrWhite",
                                "ClearBlackOrWhite",
                                "GetBlackOrWhiteCount",
                                "Encrypt",
                                "Decrypt",
                                "yEncrypt",
                                "yDecrypt"};

// Host-side helper exports, checked by the same dlsym loop and by the symbol-table comparison as
// the flat names.
const char* const kHostFunctions[] = {
    "VelkCreateWindow",         "VelkDestroyWindow",    "VelkPostMessage",
    "VelkPumpMessages",         "VelkWaitMessage",      "VelkMessageFd",
    "VelkFindChildWindow",      "VelkLocalAlloc",       "VelkLocalFree",
    "VelkSetMessageBoxHandler", "VelkListComPorts",     "VelkLastErrorText",
    "VelkSetSessionOption",     "VelkGetSessionOption", "VelkAnswerMessage",
    "VelkMessagePeer",          "VelkServerCount"};

// Handle sessions: their own exports, and a twin of every terminal command.
#define VELK_TWIN_NAME(name, params, call) "VelkSession" #name,
// The fixed session exports, then one "VelkSession" plus the command name for each row of
// VELK_COMMANDS: each row expands to a string literal with its trailing comma, so a command added
// to the table is expected here without editing this list.
const char* const kHandleExports[] = {"VelkSessionOpen",
                                      "VelkSessionClose",
                                      "VelkSessionSetWaitTime",
                                      "VelkSessionStartComm",
                                      "VelkSessionStopComm",
                                      "VelkSessionWriteCommData",
                                      "VelkSessionConnectTcpTerminal",
                                      "VelkSessionDisConnectTcpTerminal",
                                      "VelkSessionSendDataToTcpTerminal",
                                      "VelkSessionFd",
                                      "VelkSessionPoll",
                                      "VelkSessionLastReply",
                                      VELK_COMMANDS(VELK_TWIN_NAME)};
#undef VELK_TWIN_NAME

// Loads the built library afresh for each test, so each test looks its names up through this
// handle alone.
class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves every reference at load, so an unresolved dependency fails here rather
        // than later; RTLD_LOCAL keeps the library's symbols out of the global lookup scope.
        handle = dlopen(VELK100_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // A fatal failure in SetUp skips the test body; dlerror gives the loader's reason.
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, so the handle can still be null here.
        if (handle) dlclose(handle);
    }
    void* handle = nullptr;
};

// dlsym on this handle finds a name only if the library or something it loaded exports it, so a
// null result means the name is absent from the export list.
TEST_F(Library, ExportsEveryNameOfTheInterface) {
    // std::size is the array's element count, so this fails as soon as an entry is added or
    // removed.
    EXPECT_EQ(std::size(kExports), 102u);
    for (const char* name : kExports)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : kHostFunctions)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : kHandleExports)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
}

// The reverse check: these four internal names must not resolve through the handle; the
// symbol-table test below covers every other name.
TEST_F(Library, HidesItsInternals) {
    for (const char* name : {"_ZN4velk10g_pSessionE", "_ZN4velk7g_bOpenE",
                             "_ZN4velk2os12PumpMessagesEv", "_ZN4velk2os9LocalSizeEPKv"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
}

// The names the library's dynamic symbol table defines (read from the file:
// its section headers, the dynamic symbols and their strings).
std::set<std::string> DefinedDynamicSymbols(const char* path) {
    // A missing or unreadable file gives an empty vector, and so an empty set, which the caller
    // asserts against.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    std::set<std::string> names;
    // Files too short for an ELF header, or files that are not 64-bit ELF, also give an empty set
    // rather than a read past the data.
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Reads section header i; an entry that would run past the file's end comes back zeroed, so
    // its type matches no symbol table and it is skipped.
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        // For example, with e_shoff 0x3000 and 64-byte headers, section 2 starts at 0x3000 + 2 *
        // 64 = 0x3080.
        const size_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
        if (at + sizeof sh <= file.size()) std::memcpy(&sh, file.data() + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        // Only dynamic symbol tables matter; a static symbol table would also list names that are
        // not exported.
        if (sh.sh_type != SHT_DYNSYM) continue;
        // sh_link of a symbol table is the index of the section holding its name strings.
        const Elf64_Shdr strings = section(sh.sh_link);
        // The symbol walk stops at whichever ends first, the table or the file, so a bad sh_size
        // cannot read past the data.
        for (size_t at = sh.sh_offset; at + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size &&
                                       at + sizeof(Elf64_Sym) <= file.size();
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + at, sizeof sym);
            // Undefined entries are imports that this library uses but does not define, and entry
            // 0 of the table has no name; neither counts as an export.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
            const size_t name = strings.sh_offset + sym.st_name;
            // A name offset past the file's end is skipped rather than read.
            if (name >= file.size()) continue;
            // strnlen is capped at the bytes left, so a string without its terminator ends at the
            // file's end.
            names.insert(
                std::string(file.data() + name, strnlen(file.data() + name, file.size() - name)));
        }
    }
    return names;
}

// Compares the file's defined dynamic names with the three lists in both directions, so an
// unexpected export and a missing one each fail.
TEST(LibraryFile, DefinesNoOtherDynamicSymbol) {
    // The expected set is sorted and holds each name once, as std::set_difference needs.
    std::set<std::string> expected(std::begin(kExports), std::end(kExports));
    expected.insert(std::begin(kHostFunctions), std::end(kHostFunctions));
    expected.insert(std::begin(kHandleExports), std::end(kHandleExports));
    expected.insert("VELK100_1"); // the version script's node
    // Reads the library file from disk, independently of dlopen, so what is checked is its dynamic
    // symbol table itself.
    const std::set<std::string> defined = DefinedDynamicSymbols(VELK100_LIBRARY_PATH);
    // Without this assert an unreadable file would give no extras and list every name as missing;
    // stopping here names the cause instead.
    ASSERT_FALSE(defined.empty()) << "no dynamic symbols read from " << VELK100_LIBRARY_PATH;
    std::vector<std::string> extra;
    // Defined but not listed: for example an internal or C++ runtime symbol that escaped the
    // version script.
    std::set_difference(defined.begin(), defined.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(extra.empty()) << "unexpected: " << ::testing::PrintToString(extra);
    std::vector<std::string> missing;
    // Listed but not defined: a name of the interface that the file does not export.
    std::set_difference(expected.begin(), expected.end(), defined.begin(), defined.end(),
                        std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << "missing: " << ::testing::PrintToString(missing);
}

} // namespace
