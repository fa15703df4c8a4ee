/*
 * Publishes outbox events to an MQTT broker at QoS 1 from one background thread, and removes each
 * event from the outbox only after the broker acknowledges it. Run owns one Connection at a time.
 * Its mosquitto callbacks run inside mosquitto_loop on that thread; they set the up and lost flags
 * and move acknowledged message ids from inflight to acked. Each pass pumps the loop, drops acked
 * events from the outbox, and replaces a lost connection after a backoff. It then reads events
 * past the last one queued, up to the free window. The feed's newest id serves only as a sign that
 * more events may be waiting.
 */
#include "mqtt_publisher.h"

#include "event_format.h"
#include "log.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mosquitto.h>
#include <unistd.h>
#include <vector>

namespace velkd {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWindow = 100; // events sent and not yet acknowledged, at most
constexpr int kKeepAliveSeconds = 30;
constexpr int kLoopMs = 50;
constexpr auto kFirstRetry = std::chrono::milliseconds(200);
constexpr auto kMaxRetry = std::chrono::seconds(5);

// One connection: made new for every connect, so that nothing it queued
// before a loss goes out again behind the outbox's order.
struct Connection {
    mosquitto* m = nullptr;
    bool up = false;   // CONNACK taken
    bool lost = false; // the broker closed it, or it failed
    // Set once the connection is logged as up; it tells a loss after connecting apart from a
    // connect that never succeeded.
    bool announced = false;
    std::map<int, int64_t> inflight; // message id -> event id
    // Event ids the broker acknowledged that the outbox has not yet dropped; they are kept when a
    // drop fails and tried again on the next pass.
    std::vector<int64_t> acked;

    // A refused CONNACK counts as a loss.
    static void OnConnect(mosquitto*, void* self, int rc) {
        auto* c = static_cast<Connection*>(self);
        if (rc == 0)
            c->up = true;
        else
            c->lost = true;
    }
    static void OnDisconnect(mosquitto*, void* self, int) {
        static_cast<Connection*>(self)->lost = true;
    }
    static void OnPublish(mosquitto*, void* self, int mid) {
        auto* c = static_cast<Connection*>(self);
        const auto it = c->inflight.find(mid);
        // Acknowledgements for ids not in flight are ignored.
        if (it == c->inflight.end()) return;
        c->acked.push_back(it->second);
        c->inflight.erase(it);
    }
    explicit Connection(const std::string& id) {
        // The clean session flag is set, and the object itself is the callbacks' user data, so it
        // must keep one address; copies are deleted and Run holds it through a unique_ptr.
        m = mosquitto_new(id.c_str(), true, this);
        if (m == nullptr) return;
        mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // Sets the library's own limit on unacknowledged messages to kWindow, the same limit Run
        // uses to compute room.
        mosquitto_max_inflight_messages_set(m, kWindow);
        mosquitto_connect_callback_set(m, &OnConnect);
        mosquitto_disconnect_callback_set(m, &OnDisconnect);
        mosquitto_publish_callback_set(m, &OnPublish);
    }
    ~Connection() {
        if (m == nullptr) return;
        mosquitto_disconnect(m);
        mosquitto_destroy(m);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

} // namespace

std::string MqttTopic(const Event& e) {
    // An empty serial becomes unknown; for example, terminal A1 with kind record gives
    // velk/A1/record.
    return "velk/" + (e.terminal.empty() ? std::string("unknown") : e.terminal) + "/" + e.kind;
}

MqttPublisher::MqttPublisher(Store& store, EventFeed& feed, std::string host, int port)
    : store_(store), feed_(feed), host_(std::move(host)), port_(port) {}

MqttPublisher::~MqttPublisher() {
    Stop();
}

void MqttPublisher::Start() {
    mosquitto_lib_init();
    thread_ = std::thread([this] { Run(); });
}

void MqttPublisher::Stop() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
        // Library cleanup runs only after a started thread is joined, pairing with the init in
        // Start.
        mosquitto_lib_cleanup();
    }
}

void MqttPublisher::Run() {
    const std::string where = host_ + ":" + std::to_string(port_);
    const std::string clientId = "velkd-" + std::to_string(getpid());
    std::unique_ptr<Connection> c;
    auto retry = kFirstRetry;
    auto nextTry = Clock::now();
    bool told = false;  // the broker's absence logged
    int64_t queued = 0; // the newest event id sent on this connection
    int64_t seen = -1;  // the feed's newest when the outbox was last read
    bool more = true;   // the outbox may hold more than was sent
    while (!stop_) {
        if (!c) {
            // The backoff is waited out in 50 ms sleeps, so stop_ is still checked while waiting.
            if (Clock::now() < nextTry) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kLoopMs));
                continue;
            }
            c = std::make_unique<Connection>(clientId);
            const int rc =
                c->m ? mosquitto_connect_async(c->m, host_.c_str(), port_, kKeepAliveSeconds)
                     : MOSQ_ERR_NOMEM;
            if (rc != MOSQ_ERR_SUCCESS) {
                // The broker's absence is logged once, until a connection is announced.
                if (!told) {
                    int64_t waiting = 0;
                    std::string error;
                    store_.OutboxSize(waiting, error);
                    LogLine("mqtt: broker " + where + " not reached (" + mosquitto_strerror(rc) +
                            "): events wait in the outbox (" + std::to_string(waiting) + " now)");
                    told = true;
                }
                c.reset();
                nextTry = Clock::now() + retry;
                // Doubles up to 5 s: 200, 400, 800, 1600, 3200, then 5000 ms.
                retry = std::min<std::chrono::milliseconds>(retry * 2, kMaxRetry);
                continue;
            }
            // A new connection reads from the outbox's oldest event again, so every unacknowledged
            // event goes out again in id order.
            queued = 0;
            more = true;
        }
        // Callbacks run here; a loop failure is handled as a lost connection below.
        if (mosquitto_loop(c->m, kLoopMs, 1) != MOSQ_ERR_SUCCESS) c->lost = true;
        std::string error;
        // Acknowledgements are dropped before a loss is handled, so those taken in this same pass
        // are not sent again.
        if (!c->acked.empty()) {
            if (store_.DropOutbox(c->acked, error))
                c->acked.clear();
            else
                LogLine("mqtt: outbox: " + error);
        }
        if (c->lost) {
            // A loss after connecting retries after 200 ms; a connection that never came up keeps
            // doubling its delay.
            if (c->announced) {
                LogLine("mqtt: connection to " + where + " lost; " +
                        std::to_string(c->inflight.size()) +
                        " events unacknowledged go again from the outbox");
                retry = kFirstRetry;
            } else {
                if (!told) {
                    int64_t waiting = 0;
                    store_.OutboxSize(waiting, error);
                    LogLine("mqtt: broker " + where + " not reached: events wait in the outbox (" +
                            std::to_string(waiting) + " now)");
                    told = true;
                }
                retry = std::min<std::chrono::milliseconds>(retry * 2, kMaxRetry);
            }
            c.reset();
            nextTry = Clock::now() + retry;
            continue;
        }
        // Until CONNACK, only the loop runs.
        if (!c->up) continue;
        if (!c->announced) {
            LogLine("mqtt: connected to " + where);
            c->announced = true;
            // Connecting re-enables the one-time absence message and resets the backoff.
            told = false;
            retry = kFirstRetry;
        }
        const int64_t newest = feed_.Newest();
        // A new event in the feed means the outbox may have grown, even after a short read.
        if (newest != seen) more = true;
        const int room = kWindow - static_cast<int>(c->inflight.size());
        if (!more || room <= 0) continue;
        seen = newest;
        std::vector<Event> events;
        if (!store_.ReadOutbox(queued, room, events, error)) {
            LogLine("mqtt: outbox: " + error);
            continue;
        }
        // A full read means more may wait; a short one means the outbox was drained until the feed
        // moves.
        more = static_cast<int>(events.size()) == room;
        for (const Event& e : events) {
            std::string payload = EventJson(e);
            payload.pop_back(); // its newline
            const std::string topic = MqttTopic(e);
            int mid = 0;
            const int rc =
                mosquitto_publish(c->m, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                  payload.data(), 1, false);
            if (rc != MOSQ_ERR_SUCCESS) {
                // A refused publish tears the connection down, and its events go out again after
                // reconnecting.
                c->lost = true;
                break;
            }
            c->inflight[mid] = e.id;
            // queued advances right away, so the next read starts past this event before its
            // acknowledgement arrives.
            queued = e.id;
        }
    }
    if (c && c->up && c->inflight.empty() && c->acked.empty()) mosquitto_disconnect(c->m);
}

} // namespace velkd
