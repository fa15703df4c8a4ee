// velkd's configuration: one `name = value` a line, "#" starts a comment line,
// blank lines skipped; every name at most once, unknown names refused. An
// error names the file, the line and the name ("velkd.conf:4: jobs: ...").
// Pure: the caller reads the file and checks what needs the system (the time
// zone's data).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkd {

struct Config {
    std::string store;     // "sqlite:PATH", PATH absolute
    std::string terminals; // the terminals file, absolute; empty: none supervised
    int listen = 0;        // server-mode port; 0: off
    std::vector<uint8_t> allowAnswer{0x00};
    std::vector<uint8_t> denyAnswer{0x01};
    int decisionDeadlineMs = 500;
    bool defaultAllow = false; // default_decision
    int pollIntervalMs = 2000;
    int jobs = 4;
    std::string timeZone = "UTC";
    int terminalWaitMs = 1000; // one terminal command's reply wait
    int connectWaitMs = 500;   // a TCP terminal's connect wait
    int eventQueue = 10000;    // events held in memory while the store takes no writes
    // The HTTP API and page: host and port; port 0: off.
    std::string httpHost = "127.0.0.1";
    int httpPort = 8480;
    std::string tlsCert, tlsKey; // both or neither: HTTPS
    std::string tokens;          // the tokens file; empty: every route but health refused
    int httpStreams = 128;       // live event streams at once
    std::string mqttHost;        // the MQTT broker; empty: none
    int mqttPort = 1883;

    std::map<std::string, size_t> lines; // name -> its line in the file
};

// The store given as "sqlite:PATH": its PATH; empty for another form.
std::string SqlitePath(const std::string& store);

// Reads text (the file's content). file names it in errors; dir is the folder
// relative paths are taken from; stateDir holds the store by default.
bool ParseConfig(std::string_view text, const std::string& file, const std::string& dir,
                 const std::string& stateDir, Config& out, std::string& error);

// "HOST:PORT", "[V6]:PORT" or "PORT" (host 127.0.0.1); "0" or empty: off.
bool ParseListen(std::string_view text, std::string& host, int& port);
// "mqtt://HOST[:PORT]" (port 1883 when not given).
bool ParseMqttUrl(std::string_view text, std::string& host, int& port);

// A time zone name as the system's zone files name them ("Europe/Berlin",
// "UTC"): letters, digits, '_', '-', '+' and '/' between parts, no "..".
bool PlausibleZoneName(std::string_view name);

} // namespace velkd
