// The serial settings text and port names, as a host passes them.
#include "serial/settings.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size); // zero-terminated copy
    velk::LineFields fields{9600, 0, 3, 0};
    velk::ParseSettingsText(text.c_str(), fields);
    (void)velk::ToLineConfig(fields);
    (void)velk::LeadingInt(text.c_str());
    (void)velk::PortDevicePath(text);
    return 0;
}
