// Start-up and memory of the program against a bare Qt window, as an
// outsider sees them: from the process's start until the X server maps its
// first window, and its peak resident memory once shown and left idle.
//
//   bench_startup RUNS PROGRAM BASELINE      (DISPLAY must name a running X server)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Statistics.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double startupMs;
    double peakRssMiB;
};

class XServer {
public:
    XServer() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            throw std::runtime_error("no X server: set DISPLAY");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
    }
    ~XServer() { xcb_disconnect(m_connection); }

    // Waits for the next top-level window to be mapped.
    void awaitMap()
    {
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                xcb_wait_for_event(m_connection), &std::free);
            if (!event)
                throw std::runtime_error("lost the X server");
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                return;
        }
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

Run measure(XServer &x, const char *program)
{
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    x.awaitMap();
    const auto shown = Clock::now();
    usleep(300'000); // shown and idle
    kill(child, SIGTERM);
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    return {std::chrono::duration<double, std::milli>(shown - start).count(),
        static_cast<double>(usage.ru_maxrss) / 1024.0};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_startup RUNS PROGRAM BASELINE\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    XServer x;
    std::vector<double> ourStart, baseStart, ourMemory, baseMemory;
    measure(x, argv[2]); // warms the caches for both
    measure(x, argv[3]);
    for (int i = 0; i < runs; ++i) {
        const Run ours = measure(x, argv[2]);
        const Run base = measure(x, argv[3]);
        ourStart.push_back(ours.startupMs);
        baseStart.push_back(base.startupMs);
        ourMemory.push_back(ours.peakRssMiB);
        baseMemory.push_back(base.peakRssMiB);
    }
    printRow("start-up until the window is shown", ourStart, baseStart, "ms");
    printRow("peak resident memory, shown and idle", ourMemory, baseMemory, "MiB");
    return 0;
}
