// The session on Windows: real windows of the named classes under the host's
// own window, the export table as a host links to it, and the version.
#include "host_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using velk::wintest::HostWindow;

namespace {

// Class names compare without case ("STATIC" is registered as "Static").
bool HasClass(HWND hwnd, const char* className) {
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return lstrcmpiA(name, className) == 0;
}

TEST(Session, WindowsAreHiddenChildrenOfTheHostWindow) {
    HostWindow host;
    ASSERT_NE(host.hwnd(), nullptr);
    ASSERT_EQ(OpenVelk(host.handle(), 0), 1);
    HWND session = host.SessionWindow();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(HasClass(session, VELK_SESSION_CLASS));
    EXPECT_EQ(GetParent(session), host.hwnd());
    EXPECT_FALSE(IsWindowVisible(session));
    EXPECT_TRUE(GetWindowLongA(session, GWL_STYLE) & WS_CHILD);
    // Serial mode: the port window is a STATIC child of the session window.
    HWND port = FindWindowExA(session, nullptr, VELK_STATIC_CLASS, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(IsWindowVisible(port));

    CloseVelk();
    EXPECT_FALSE(IsWindow(session));
    EXPECT_FALSE(IsWindow(port));
    EXPECT_EQ(host.SessionWindow(), nullptr);
}

TEST(Session, NetworkModeHasNoPortWindowAndNoSerialPort) {
    HostWindow host;
    ASSERT_EQ(OpenVelk(host.handle(), 1), 1);
    HWND session = host.SessionWindow();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(FindWindowExA(session, nullptr, VELK_STATIC_CLASS, nullptr), nullptr);
    EXPECT_EQ(StartComm("COM1", "115200,n,8,0"), 0);
    EXPECT_EQ(WriteCommData(reinterpret_cast<const uint8_t*>("x"), 1), 0);
    CloseVelk();
}

TEST(Session, WithoutAHostWindowTheSessionLivesUnderAHiddenPopup) {
    ASSERT_EQ(OpenVelk(0, 0), 1);
    // The hidden parent is a top-level STATIC popup of this thread; its child
    // is the session window, itself the parent of the port window.
    struct Found {
        HWND session = nullptr;
    } found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND top, LPARAM param) -> BOOL {
            if (!HasClass(top, VELK_STATIC_CLASS) || IsWindowVisible(top)) return TRUE;
            if (!(GetWindowLongA(top, GWL_STYLE) & WS_POPUP)) return TRUE;
            HWND child = FindWindowExA(top, nullptr, VELK_STATIC_CLASS, nullptr);
            if (child && FindWindowExA(child, nullptr, VELK_STATIC_CLASS, nullptr))
                reinterpret_cast<Found*>(param)->session = child;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    EXPECT_NE(found.session, nullptr);
    CloseVelk();
    EXPECT_FALSE(IsWindow(found.session));
}

TEST(Session, CommandsWithoutASessionReturnEight) {
    CloseVelk();
    uint8_t sn[6] = {};
    EXPECT_EQ(ReadCardSN(1, sn), VELK_NOT_OPEN);
    EXPECT_EQ(OpenLed(1), VELK_NOT_OPEN);
    EXPECT_EQ(StartComm("COM1", "115200,n,8,0"), 0);
    EXPECT_EQ(SetWaitTime(100), 0);
    CloseVelk(); // a second close does nothing
}

TEST(Session, ListComPortsNamesThePortsTheRegistryLists) {
    // What the system lists, read the same way here.
    std::string expected;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            char name[200], data[200] = {};
            DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
            if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type,
                              reinterpret_cast<BYTE*>(data), &dataSize) != ERROR_SUCCESS)
                break;
            if (type == REG_SZ && data[0])
                expected += std::string(expected.empty() ? "" : ",") + data;
        }
        RegCloseKey(key);
    }
    char list[VELK_PORT_LIST_BYTES];
    std::memset(list, 0x5A, sizeof list);
    ListComPorts(list); // no session: untouched
    EXPECT_EQ(static_cast<unsigned char>(list[0]), 0x5A);

    ASSERT_EQ(OpenVelk(0, 0), 1);
    ListComPorts(list);
    CloseVelk();
    // Every registry name is in the list, and nothing else.
    std::string got(list);
    auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start < text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            parts.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
        std::sort(parts.begin(), parts.end());
        return parts;
    };
    EXPECT_EQ(split(got), split(expected)) << "list: " << got;
}

// The version resource carries the project's version; GetDllVersion's text is
// fixed and stays the same whatever the project's version is.
TEST(Session, VersionResourceHasTheProjectVersionAndGetDllVersionItsFixedText) {
    char text[32] = {};
    EXPECT_EQ(GetDllVersion(text), 14);
    EXPECT_STREQ(text, "Velk100.1.0.0");

    HMODULE module = GetModuleHandleA("Velk100.dll");
    ASSERT_NE(module, nullptr);
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module, path, sizeof path), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::string info(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu",
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
    // The project's version in four parts, the missing ones 0.
    std::string expected = VELK_PROJECT_VERSION;
    for (auto dots = std::count(expected.begin(), expected.end(), '.'); dots < 3; ++dots)
        expected += ".0";
    EXPECT_EQ(numbers, expected);

    for (const char* key : {"FileVersion", "ProductVersion"}) {
        char* value = nullptr;
        UINT valueSize = 0;
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value),
                                   &valueSize))
            << key;
        EXPECT_STREQ(value, VELK_PROJECT_VERSION) << key;
    }
}

TEST(Session, EveryExportIsFoundByItsPlainName) {
    HMODULE module = GetModuleHandleA("Velk100.dll");
    ASSERT_NE(module, nullptr);
    for (const char* name :
         {"OpenVelk", "CloseVelk", "StartComm", "ReadCardSN", "AuthGrade", "UpdateCard", "yDecrypt",
          "ListComPorts", "StartServerListen", "VelkSessionOpen", "VelkSessionPoll",
          "VelkSessionReadCardSN", "VelkSessionGetBlackOrWhiteCount", "VelkLastErrorText",
          "VelkSetSessionOption"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    // The Linux library's host window layer is not part of the DLL.
    EXPECT_EQ(GetProcAddress(module, "VelkCreateWindow"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "VelkLocalFree"), nullptr);
}

} // namespace
