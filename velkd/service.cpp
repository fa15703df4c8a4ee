/*
 * Runs the service: it loads config, time zone and terminals, opens store handles, and starts the
 * event writer, supervisor, call server and the optional HTTP and MQTT sides. It then waits on a
 * signal descriptor, refreshing the decision snapshot when the store's revision moves and
 * reporting events held in memory. Site carries settings and snapshot to the running parts, and
 * each part that uses the store gets its own handle. Config and time zone must be set before any
 * thread starts, and shutdown stops the parts in a fixed order.
 */
#include "service.h"

#include "call_server.h"
#include "event_feed.h"
#include "event_writer.h"
#include "http_api.h"
#include "log.h"
#include "metrics.h"
#include "mqtt_publisher.h"
#include "read_file.h"
#include "site.h"
#include "site_clock.h"
#include "snapshot.h"
#include "store.h"
#include "supervisor.h"
#include "terminals_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace velkd {

namespace {

constexpr size_t kMaxConfigBytes = 1 << 20;
constexpr size_t kMaxTerminalsBytes = 64 << 20;
constexpr int kTickMs = 250;
constexpr size_t kFeedEvents = 20000; // the newest events the live streams take from memory

// Returns the config file's directory, symlinks resolved, or the path as given when realpath
// fails: "/etc/velkd/velkd.conf" gives "/etc/velkd", an unresolved "velkd.conf" gives ".", and
// "/velkd.conf" gives "/".
std::string Folder(const std::string& path) {
    char resolved[PATH_MAX];
    const std::string abs = realpath(path.c_str(), resolved) ? resolved : path;
    const size_t slash = abs.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : abs.substr(0, slash);
}

bool LoadPlaces(const Config& c, std::vector<TerminalPlace>& places, std::string& error) {
    places.clear();
    if (c.terminals.empty()) return true;
    std::string text;
    if (!ReadFile(c.terminals, kMaxTerminalsBytes, text, error)) return false;
    if (!ParseTerminals(text, places, error)) {
        error = c.terminals + ": " + error;
        return false;
    }
    return true;
}

// The revision is read before the rows, so a change landing between the two leaves revision behind
// and the next refresh reads again.
bool LoadSnapshot(Store& store, Site& site, int64_t& revision) {
    std::vector<CardRow> cards;
    std::vector<GroupRow> groups;
    std::vector<ScheduleRow> schedules;
    std::string error;
    if (!store.Revision(revision, error) || !store.ReadCards(cards, error) ||
        !store.ReadGroups(groups, error) || !store.ReadSchedules(schedules, error)) {
        LogLine("cards not read: " + error);
        return false;
    }
    std::vector<std::string> problems;
    auto snapshot =
        std::make_shared<const Snapshot>(BuildSnapshot(cards, groups, schedules, problems));
    for (const std::string& p : problems)
        LogLine(p);
    LogLine("cards read: " + std::to_string(snapshot->cards.size()) + " cards, " +
            std::to_string(snapshot->groups.size()) + " groups");
    site.SetCards(std::move(snapshot));
    return true;
}

} // namespace

bool LoadConfig(const std::string& path, Config& out, std::string& error) {
    std::string text;
    if (!ReadFile(path, kMaxConfigBytes, text, error)) return false;
    const char* state = std::getenv("STATE_DIRECTORY"); // systemd's StateDirectory=
    std::string stateDir = state && *state ? state : "/var/lib/velkd";
    // STATE_DIRECTORY lists several directories separated by colons when more are configured; only
    // the first is used.
    if (const size_t colon = stateDir.find(':'); colon != std::string::npos) stateDir.resize(colon);
    return ParseConfig(text, path, Folder(path), stateDir, out, error);
}

int RunService(const std::string& configPath) {
    auto config = std::make_shared<Config>();
    std::string error;
    if (!LoadConfig(configPath, *config, error)) {
        LogLine(error);
        // Exit 2 for a bad config, time zone or terminals file, 1 for failures once the store is
        // involved, and 0 after a stop signal.
        return 2;
    }
    if (!UseTimeZone(config->timeZone, error)) {
        LogLine(configPath + ":" + std::to_string(config->lines["time_zone"]) +
                ": time_zone: " + error);
        return 2;
    }
    std::vector<TerminalPlace> places;
    if (!LoadPlaces(*config, places, error)) {
        LogLine(error);
        return 2;
    }
    // Signals come through a descriptor; every thread started below blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // The mask is set here, before any thread exists, because new threads inherit it; otherwise
    // another thread could take SIGTERM with its default action and end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    // A write to a closed peer then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN); // a file size limit gives a failed write, as a full disk does

    auto store = OpenStore(config->store, error);
    // Only this handle claims the service, and the event writer writes through it.
    if (!store || !store->ClaimService(error)) {
        LogLine("store not opened: " + error);
        return 1;
    }
    // A second handle, used by the snapshot refresh, the last event id and the supervisor.
    auto reader = OpenStore(config->store, error);
    if (!reader) {
        LogLine("store not opened: " + error);
        return 1;
    }
    LogLine("store " + config->store + " open");
    Site site;
    site.SetSettings(config);
    // The snapshot is made again when the store's revision moves: by the
    // loop below, or at once by the HTTP side after it changed cards.
    std::mutex snapshotMu;
    // The store's revision starts at 0 and only grows, so -1 makes the first refresh load a
    // snapshot.
    int64_t revision = -1;
    // The lock keeps the loop and the HTTP hook from loading at the same time or racing on
    // revision; a failed revision read loads nothing.
    const auto refresh = [&](Store& from) {
        std::lock_guard lock(snapshotMu);
        int64_t now = revision;
        std::string why;
        if (from.Revision(now, why) && now != revision) LoadSnapshot(from, site, revision);
    };
    refresh(*reader);

    Metrics metrics;
    EventFeed feed(kFeedEvents);
    int64_t lastId = 0;
    if (!reader->LastEventId(lastId, error)) LogLine("store: " + error);
    // The live feed continues after the newest stored id, which is 0 for an empty table or when
    // the read failed.
    feed.Begin(lastId);
    EventWriter writer(*store, static_cast<size_t>(config->eventQueue));
    // Batches the writer reports as stored are counted and handed to the live feed; a store error
    // is only counted.
    writer.Observe(
        [&](const std::vector<Event>& events) {
            metrics.Stored(events);
            feed.Append(events);
        },
        [&] { metrics.StoreError(); });
    std::unique_ptr<Store> mqttStore;
    std::unique_ptr<MqttPublisher> mqtt;
    if (!config->mqttHost.empty()) {
        mqttStore = OpenStore(config->store, error);
        if (!mqttStore) {
            LogLine("store not opened: " + error);
            return 1;
        }
        // Switched on for the writer's handle only when an MQTT host is set, and before
        // writer.Start; the publisher reads through its own handle and the feed.
        store->UseOutbox(true);
        mqtt =
            std::make_unique<MqttPublisher>(*mqttStore, feed, config->mqttHost, config->mqttPort);
    }
    if (!writer.Start(error)) {
        LogLine(error);
        return 1;
    }
    Supervisor supervisor(site, writer, *reader, &metrics);
    supervisor.SetPlaces(places);
    supervisor.Start(config->jobs);
    LogLine(std::to_string(places.size()) + " terminals to watch, " + std::to_string(config->jobs) +
            " at once");
    CallServer server(
        site, writer,
        [&](const std::string& serial, long drift) { supervisor.CalledIn(serial, drift); },
        &metrics);
    std::unique_ptr<Store> httpStore;
    std::unique_ptr<HttpApi> http;
    if (config->httpPort != 0) {
        httpStore = OpenStore(config->store, error);
        // If this open fails, http stays null and the check below fails startup with OpenStore's
        // error.
        if (httpStore) {
            HttpApi::Hooks hooks;
            // After an HTTP change to cards, the snapshot is rebuilt at once on the HTTP handle
            // instead of at the next tick.
            hooks.cardsChanged = [&] { refresh(*httpStore); };
            hooks.pushLists = [&](const std::string& serial) { return supervisor.PushNow(serial); };
            hooks.mqtt = mqtt != nullptr;
            http = std::make_unique<HttpApi>(site, *httpStore, writer, feed, metrics, hooks);
        }
    }
    const int listen = config->listen;
    // A start failure stops what already runs (HTTP, supervisor, writer); MQTT has not started
    // yet.
    if ((config->httpPort != 0 && (!http || !http->Start(*config, error))) ||
        (listen != 0 && !server.Start(listen, error))) {
        LogLine(error);
        if (http) http->Stop();
        supervisor.Stop();
        writer.Stop();
        return 1;
    }
    if (mqtt) mqtt->Start();
    sd_notify(0, "READY=1");
    LogLine("ready");

    size_t lastHeld = 0;
    for (;;) {
        pollfd fd{signalFd, POLLIN, 0};
        // Waits up to kTickMs for a signal; EINTR counts as a plain tick, and any other poll error
        // ends the loop and goes on to shutdown.
        const int ready = poll(&fd, 1, kTickMs);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) != sizeof info) continue;
            if (info.ssi_signo == SIGHUP) {
                sd_notify(0, "RELOADING=1");
                auto next = std::make_shared<Config>();
                std::vector<TerminalPlace> nextPlaces;
                // The new config and places are read whole first; any error keeps the settings and
                // terminals in force.
                if (!LoadConfig(configPath, *next, error) ||
                    !LoadPlaces(*next, nextPlaces, error)) {
                    LogLine("reload refused, the settings in force stay: " + error);
                } else {
                    if (next->listen != config->listen || next->store != config->store ||
                        next->timeZone != config->timeZone || next->jobs != config->jobs ||
                        next->httpHost != config->httpHost || next->httpPort != config->httpPort ||
                        next->tlsCert != config->tlsCert || next->tlsKey != config->tlsKey ||
                        next->tokens != config->tokens ||
                        next->httpStreams != config->httpStreams ||
                        next->mqttHost != config->mqttHost || next->mqttPort != config->mqttPort)
                        LogLine("reload: listen, store, time_zone, jobs and the HTTP and MQTT "
                                "settings change at the next start only");
                    // Fields that need a restart are copied from the startup config, so Settings()
                    // keeps what actually runs. config itself is never replaced, so every later
                    // reload also compares against startup.
                    next->listen = config->listen;
                    next->store = config->store;
                    next->timeZone = config->timeZone;
                    next->jobs = config->jobs;
                    next->httpHost = config->httpHost;
                    next->httpPort = config->httpPort;
                    next->tlsCert = config->tlsCert;
                    next->tlsKey = config->tlsKey;
                    next->tokens = config->tokens;
                    next->httpStreams = config->httpStreams;
                    next->mqttHost = config->mqttHost;
                    next->mqttPort = config->mqttPort;
                    site.SetSettings(next);
                    supervisor.SetPlaces(nextPlaces);
                    LogLine("reloaded: " + std::to_string(nextPlaces.size()) + " terminals");
                }
                // Sent whether the reload was taken or refused, ending the RELOADING state.
                sd_notify(0, "READY=1");
                // Skips this pass's refresh; the next tick does it.
                continue;
            }
            LogLine(std::string("stopping (") + strsignal(static_cast<int>(info.ssi_signo)) + ")");
            break;
        }
        refresh(*reader);
        const size_t held = writer.Held();
        // Status and log change only when the count changes, and 0 clears the status with empty
        // text.
        if (held != lastHeld) {
            store->PublishStatus(held == 0 ? "" : std::to_string(held) + " events wait in memory");
            if (held > 0) LogLine(std::to_string(held) + " events wait in memory for the store");
            lastHeld = held;
        }
    }
    sd_notify(0, "STOPPING=1");
    // The feed is closed before HTTP stops. The writer stops only after the call server and
    // supervisor, both of which hand it events.
    supervisor.RequestStop();
    feed.Close();
    if (http) http->Stop();
    server.Stop();
    supervisor.Stop();
    writer.Stop();
    if (mqtt) mqtt->Stop();
    // Cleared so a held-events message does not outlive the service.
    store->PublishStatus("");
    LogLine("stopped");
    close(signalFd);
    return 0;
}

} // namespace velkd
