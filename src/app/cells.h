#pragma once
// The kinds of shared cell: every mutable field of the shared state is a counted
// handle to one of these, so a worker can keep its own handle to what it uses.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace capsulon {

using Flag = std::shared_ptr<std::atomic<bool>>;
using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

// A value guarded by its own lock, held for one copy, replacement or change.
template <typename T> struct Locked {
    mutable std::mutex mutex;
    T value{};

    Locked() = default;
    explicit Locked(T initial) : value(std::move(initial)) {}

    T get() const {
        std::lock_guard lock(mutex);
        return value;
    }
    void set(T next) {
        std::lock_guard lock(mutex);
        value = std::move(next);
    }
    template <typename F> auto update(F&& change) {
        std::lock_guard lock(mutex);
        return change(value);
    }
};

template <typename T> using Cell = std::shared_ptr<Locked<T>>;

inline Flag make_flag(bool initial = false) {
    return std::make_shared<std::atomic<bool>>(initial);
}
inline Counter make_counter(std::uint64_t initial = 0) {
    return std::make_shared<std::atomic<std::uint64_t>>(initial);
}
template <typename T> Cell<T> make_cell(T initial = T{}) {
    return std::make_shared<Locked<T>>(std::move(initial));
}

} // namespace capsulon
