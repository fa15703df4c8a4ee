// The installation settings file: any bytes as its text. Only known settings
// are ever marked malformed, there is a report exactly when there are problems,
// a number is always within its range, and a file without problems leaves
// every key usable.
#include "session/install_settings.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    velk::InstallSettings settings = velk::ParseSettingsFile(text);
    const uint32_t known = (1u << velk::kSettingCount) - 1;
    if ((settings.malformed & ~known) != 0) std::abort();
    const uint32_t most = settings.Number(velk::Setting::ServerMaxConnections);
    if (most < 1 || most > velk::kMaxServerMaxConnections) std::abort();
    settings.source = "settings.conf";
    const std::string report = velk::DescribeSettingsProblems(settings);
    if (settings.problems.empty() != report.empty()) std::abort();
    if (settings.problems.empty() && !settings.Usable(velk::Setting::RootKey)) std::abort();
    const bool keys = settings.Usable(velk::Setting::CA) && settings.Usable(velk::Setting::CB) &&
                      settings.Usable(velk::Setting::RootKey) &&
                      settings.Usable(velk::Setting::ParamCardKey);
    if (velk::DescribeKeyProblem(settings).empty() != keys) std::abort();
    return 0;
}
