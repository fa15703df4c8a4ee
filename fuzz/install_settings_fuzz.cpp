// The installation settings file: any bytes as its text. Only known settings
// are ever marked malformed, and there is a report exactly when there are problems.
#include "session/install_settings.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    velk::InstallSettings settings = velk::ParseInstallSettings(text);
    const uint32_t known = (1u << velk::kSettingCount) - 1;
    if ((settings.malformed & ~known) != 0) std::abort();
    settings.source = "settings.conf";
    const std::string report = velk::DescribeSettingsProblems(settings);
    if (settings.problems.empty() != report.empty()) std::abort();
    return 0;
}
