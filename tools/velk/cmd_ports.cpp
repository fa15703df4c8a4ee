// velk ports: the serial port names the library knows (ListComPorts).
#include "command.h"
#include "terminal.h"
#include "velk100.h"

#include <vector>

namespace velk::cli {

namespace {
const char kUsage[] = "usage: velk ports\n"
                      "Lists the serial port names the library finds, one a line.\n";
// ListComPorts writes without a size; this is far more than any system lists.
constexpr size_t kListBytes = 64 * 1024;
} // namespace

int RunPorts(Invocation& call) {
    if (call.args.Help()) return PrintHelp(kUsage);
    if (!call.args.Finish()) return call.report.Usage(call.args.Error(), kUsage);
    Terminal terminal;
    if (int rc = terminal.Open(call.global, Terminal::Line::None, call.report)) return rc;
    std::vector<char> buffer(kListBytes + 1, '\0');
    ListComPorts(buffer.data());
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
