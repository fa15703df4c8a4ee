// velkd: the site's host service, and its admin commands on the same binary.
#include "admin.h"
#include "service.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string config;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        // --help counts only before --config and before any command word; a later --help goes into
        // rest for the admin command.
        if (std::strcmp(argv[i], "--help") == 0 && config.empty() && rest.empty()) {
            std::fputs(velkd::kAdminUsage, stdout);
            return 0;
        }
        // --version counts anywhere before the first command word, even after --config.
        if (std::strcmp(argv[i], "--version") == 0 && rest.empty()) {
            std::printf("velkd %s\n", VELKD_VERSION);
            return 0;
        }
        // Only the first --config that has a following value and comes before any command word is
        // taken; a second or trailing --config goes into rest.
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc && rest.empty() &&
            config.empty()) {
            config = argv[++i];
            continue;
        }
        rest.emplace_back(argv[i]);
    }
    if (config.empty()) {
        std::fprintf(stderr, "velkd: give --config FILE\n%s", velkd::kAdminUsage);
        return 2;
    }
    // With no command words the service runs on the path; otherwise the config is loaded here and
    // the words go to the admin commands.
    if (rest.empty()) return velkd::RunService(config);
    velkd::Config c;
    std::string error;
    if (!velkd::LoadConfig(config, c, error)) {
        std::fprintf(stderr, "velkd: %s\n", error.c_str());
        return 2;
    }
    return velkd::RunAdmin(c, rest);
}
