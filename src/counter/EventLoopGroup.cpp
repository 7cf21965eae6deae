/*
 * Gives each io_context one thread, which runs it until shutdown. A work guard keeps an idle loop
 * from returning.
 */
#include "counter/EventLoopGroup.h"

#include "core/Log.h"

#include <exception>
#include <string>

std::size_t EventLoopGroup::coreCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

EventLoopGroup::EventLoopGroup(std::size_t loops)
{
    // A request for 0 loops still makes one.
    loops_.reserve(loops > 0 ? loops : 1);
    for (std::size_t i = 0; i < (loops > 0 ? loops : 1); ++i)
        loops_.push_back(std::make_unique<Loop>());
    // Threads start only once all loops exist.
    for (auto& loop : loops_) {
        loop->thread = std::thread([context = &loop->context] {
            for (;;) {
                try {
                    // Returns only after a stop; after an exception it can simply be called again.
                    context->run();
                    return;
                } catch (const std::exception& error) {
                    // A handler that throws must not end the loop: every other
                    // connection of this thread still needs it.
                    tamsel::logLine(std::string("[!] ERROR: ") + error.what());
                }
            }
        });
    }
}

EventLoopGroup::~EventLoopGroup() { shutdown(); }

void EventLoopGroup::shutdown()
{
    // Only the first call does the work, so the destructor may follow an explicit shutdown.
    if (stopped_.exchange(true))
        return;
    // All loops are told to stop before the first join, so they wind down side by side.
    for (auto& loop : loops_) {
        loop->work.reset();
        loop->context.stop();
    }
    for (auto& loop : loops_)
        if (loop->thread.joinable())
            loop->thread.join();
}
