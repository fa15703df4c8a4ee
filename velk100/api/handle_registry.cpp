// The set of open handle sessions (see handle_registry.h).
#include "api/handle_registry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

namespace velk::api {

namespace {

// Marks a thread's end. The registry keeps each owner's mark alive, so a
// mark is never freed and made again at the same address while a session
// names it: comparing marks tells threads apart even where a thread id is
// reused.
struct ThreadMark {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    ~ThreadMark() { ended->store(true); }
};

const std::shared_ptr<std::atomic<bool>>& CallerMark() {
    thread_local ThreadMark mark;
    return mark.ended;
}

// The calling thread's mark, for comparing only; nullptr (owning nothing)
// when it could not be made.
const void* CallerId() {
    try {
        return CallerMark().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

struct Registry {
    std::shared_mutex lock;
    std::unordered_map<const VelkSession*, std::shared_ptr<std::atomic<bool>>> owners;
};

// Never destroyed: a thread that ends after the process began to exit may
// still look a handle up.
Registry& Handles() {
    static Registry* registry = new Registry;
    return *registry;
}

HandleState StateOf(const std::shared_ptr<std::atomic<bool>>& owner, const void* caller) {
    if (owner.get() == caller) return HandleState::Owned;
    return owner->load() ? HandleState::Orphaned : HandleState::OtherThread;
}

} // namespace

bool RegisterHandle(VelkSession* handle) {
    Registry& r = Handles();
    try {
        const std::shared_ptr<std::atomic<bool>> mark = CallerMark();
        std::unique_lock hold(r.lock);
        r.owners.emplace(handle, mark);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

HandleState LookUpHandle(const VelkSession* handle) {
    const void* caller = CallerId();
    Registry& r = Handles();
    std::shared_lock hold(r.lock);
    const auto it = r.owners.find(handle);
    return it == r.owners.end() ? HandleState::NotOpen : StateOf(it->second, caller);
}

HandleState UnregisterHandle(const VelkSession* handle) {
    const void* caller = CallerId();
    Registry& r = Handles();
    std::unique_lock hold(r.lock);
    const auto it = r.owners.find(handle);
    if (it == r.owners.end()) return HandleState::NotOpen;
    const HandleState state = StateOf(it->second, caller);
    if (state == HandleState::Owned || state == HandleState::Orphaned) r.owners.erase(it);
    return state;
}

} // namespace velk::api
