#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

// A group of event loops: one io_context, each run by one thread of its own.
// Whatever is bound to a loop (a listening socket, a connection) is served by
// that loop's thread only.
class EventLoopGroup {
public:
    // One loop per processor core.
    static std::size_t coreCount();

    explicit EventLoopGroup(std::size_t loops = coreCount());
    ~EventLoopGroup();
    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    // Loop number i, 0 <= i < size().
    asio::io_context& at(std::size_t i) { return loops_.at(i)->context; }
    std::size_t size() const { return loops_.size(); }

    // Stops every loop and joins its thread; work still queued is dropped.
    // Must not be called from one of the group's own threads.
    void shutdown();
    bool stopped() const { return stopped_; }

private:
    struct Loop {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
        std::thread thread;
    };
    std::vector<std::unique_ptr<Loop>> loops_;
    std::atomic<bool> stopped_{false};
};
