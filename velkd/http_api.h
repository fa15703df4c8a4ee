// velkd's HTTP side: the JSON API under /api/v1/, the live event stream
// (Server-Sent Events), /metrics and the web page, on one port, HTTPS when a
// certificate is given. Every route of routes.h and no other; each but the
// page and health needs a bearer token. Reads and card changes go through a
// store connection of its own; events come through the writer's feed.
#pragma once

#include "event_feed.h"
#include "event_writer.h"
#include "metrics.h"
#include "site.h"
#include "store.h"
#include "tokens.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace velkd {

class HttpApi {
  public:
    struct Hooks {
        // After a change of cards, groups or schedules: the decisions use it
        // before the answer goes.
        std::function<void()> cardsChanged;
        // Polls the terminal (every terminal: serial empty) now and pushes
        // its list; the number of terminals that will be.
        std::function<size_t(const std::string& serial)> pushLists;
        bool mqtt = false; // whether the outbox's size is a metric
    };
    HttpApi(Site& site, Store& store, EventWriter& writer, EventFeed& feed, Metrics& metrics,
            Hooks hooks);
    ~HttpApi();

    // Reads the tokens and listens; false with error when it cannot.
    bool Start(const Config& config, std::string& error);
    // Ends the streams and the server.
    void Stop();

  private:
    struct Request;
    void Serve(const Route& route, Request& r);
    void Stream(Request& r);

    Site& site_;
    Store& store_;
    EventWriter& writer_;
    EventFeed& feed_;
    Metrics& metrics_;
    Hooks hooks_;
    Tokens tokens_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> streams_{0};
    int maxStreams_ = 0;
};

} // namespace velkd
