// velk ports: the serial ports this machine has (VelkListComPorts).
#include "core/command.h"
#include "velk100.h"

#include <vector>

namespace velk::cli {

namespace {
const char kUsage[] = "usage: velk ports\n"
                      "Lists the serial ports the library finds on this machine, one a line.\n";
} // namespace

int RunPorts(Invocation& call) {
    if (call.args.Help()) return PrintHelp(call.report, kUsage);
    if (!call.args.Finish()) return call.report.Usage(call.args.Error(), kUsage);
    // Asked twice: the first answer is the room the whole list needs.
    std::vector<char> buffer(VelkListComPorts(nullptr, 0) + 1, '\0');
    VelkListComPorts(buffer.data(), buffer.size());
    buffer.back() = '\0';
    std::vector<std::string> names;
    std::string name;
    for (const char* p = buffer.data();; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!name.empty()) names.push_back(name);
            name.clear();
            if (*p == '\0') break;
        } else {
            name += *p;
        }
    }
    for (const auto& n : names)
        call.report.Line(n);
    call.report.Field("ports", names);
    return 0;
}

} // namespace velk::cli
