// Start-up and memory of the program against floors, as an outsider sees
// them: from the process's start until the X server maps its first window,
// and its peak resident memory once shown and left idle.
//
//   bench_startup RUNS PROGRAM FLOOR...      (DISPLAY must name a running X server)
//
// A Windows program (a name ending in .exe) is started under Wine, whose
// server should already run (wineserver -p), so that it is not counted.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Statistics.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double startupMs;
    double peakRssMiB;
};

// Whether the child has ended, without reaping it: its resource use is read
// when it is.
bool processEnded(pid_t child)
{
    siginfo_t info {};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child;
}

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

    // Waits for the next top-level window to be mapped; false when the
    // child ended first, which then shows none.
    bool awaitMap(pid_t child)
    {
        for (;;) {
            while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
                const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                    raw, &std::free);
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                    return true;
            }
            if (xcb_connection_has_error(m_connection))
                throw std::runtime_error("lost the X server");
            if (processEnded(child))
                return false;
            pollfd events {xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&events, 1, 100);
        }
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

bool isWindowsProgram(const std::string &program)
{
    return program.ends_with(".exe");
}

Run measure(XServer &x, const char *program)
{
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The programs' own warnings would only bury the table.
        if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0)
            dup2(quiet, STDERR_FILENO);
        if (isWindowsProgram(program))
            execlp("wine", "wine", program, static_cast<char *>(nullptr));
        else
            execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    if (!x.awaitMap(child)) {
        waitpid(child, nullptr, 0);
        throw std::runtime_error(std::string(program) + " ended before it showed a window");
    }
    const auto shown = Clock::now();
    usleep(300'000); // shown and idle
    kill(child, SIGTERM);
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    return {std::chrono::duration<double, std::milli>(shown - start).count(),
        static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::string baseName(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

int measureAll(int argc, char *argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_startup RUNS PROGRAM FLOOR...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::vector<const char *> programs(argv + 2, argv + argc); // ours first
    XServer x;
    std::vector<std::vector<double>> startup(programs.size()), memory(programs.size());
    for (const char *program : programs)
        measure(x, program); // warms the caches for all
    // Interleaved, so that a change in the machine's load touches all alike.
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Run run = measure(x, programs[p]);
            startup[p].push_back(run.startupMs);
            memory[p].push_back(run.peakRssMiB);
        }
    }
    for (std::size_t p = 1; p < programs.size(); ++p) {
        const std::string against =
            std::string(isWindowsProgram(programs[0]) ? " under Wine" : "") + ", against " +
            baseName(programs[p]);
        printRow("start-up until the window is shown" + against, startup[0], startup[p], "ms");
        printRow("peak resident memory, shown and idle" + against, memory[0], memory[p], "MiB");
    }
    return 0;
}

} // namespace

// A program that fails to start ends the run, named, rather than leaving
// it waiting for a window that never comes.
int main(int argc, char *argv[])
{
    try {
        return measureAll(argc, argv);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_startup: %s\n", failure.what());
        return 1;
    }
}
