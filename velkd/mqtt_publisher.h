// Every event to an MQTT broker: published to velk/<terminal serial>/<kind>
// (velk/unknown/<kind> when the terminal is not known) at QoS 1, its payload
// the event as JSON with its id. Events come from the store's outbox, which the
// writer fills in the same transaction as the events: an event leaves the
// outbox only once the broker has acknowledged it, so a broker that is down
// or restarts loses nothing. After a lost connection the outbox is sent again
// from its oldest event, in id order, so each terminal's events arrive in
// order (an event whose acknowledgement was lost arrives twice; its id tells).
#pragma once

#include "event_feed.h"
#include "store.h"

#include <atomic>
#include <string>
#include <thread>

namespace velkd {

class MqttPublisher {
  public:
    // store: a connection of its own.
    MqttPublisher(Store& store, EventFeed& feed, std::string host, int port);
    ~MqttPublisher();
    void Start();
    void Stop();

  private:
    void Run();

    Store& store_;
    EventFeed& feed_;
    const std::string host_;
    const int port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The topic of an event.
std::string MqttTopic(const Event& e);

} // namespace velkd
