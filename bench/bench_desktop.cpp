// What the game costs on a desktop, against a bare Qt window measured in the
// same run: the time from starting the process to the main window's map on an
// X server, resident memory at the menu, and CPU at the menu while the music
// plays and after it has ended.
//
// Usage: bench_desktop GAME DATA_PARENT
// The bench starts its own Xvfb; the audio driver is whatever SDL finds (the
// bench script runs a private PulseAudio server for it).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The baselines: a bare 400 × 300 Qt window, optionally with a 10 ms timer
// that does nothing, like the game's board timer.
int bareWindow(int argc, char **argv, bool withTimer)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(400, 300);
    QTimer timer;
    if (withTimer) {
        QObject::connect(&timer, &QTimer::timeout, [] {});
        timer.start(10);
    }
    window.show();
    return app.exec();
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_desktop: %s\n", what.c_str());
    std::exit(2);
}

class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number and the newline apart, and ends if the pipe
        // is closed in between.
        std::string number;
        char byte = 0;
        while (read(fds[0], &byte, 1) == 1 && byte != '\n')
            number += byte;
        close(fds[0]);
        if (number.empty())
            fail("Xvfb did not start");
        display_ = ":" + number;
        connection_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            fail("cannot connect to " + display_);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }

    ~XServer()
    {
        xcb_disconnect(connection_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    const std::string &display() const { return display_; }

    // Waits for a top-level window of the given size to be mapped.
    std::optional<Clock::time_point> waitForMap(int width, int height, Clock::time_point deadline)
    {
        const int fd = xcb_get_file_descriptor(connection_);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                const auto type = event->response_type & 0x7f;
                const Clock::time_point now = Clock::now();
                std::optional<xcb_window_t> mapped;
                if (type == XCB_MAP_NOTIFY)
                    mapped = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                std::free(event);
                if (mapped && hasSize(*mapped, width, height))
                    return now;
            }
            fd_set read;
            FD_ZERO(&read);
            FD_SET(fd, &read);
            timeval wait{0, 20000};
            select(fd + 1, &read, nullptr, nullptr, &wait);
        }
        return std::nullopt;
    }

private:
    bool hasSize(xcb_window_t window, int width, int height)
    {
        xcb_get_geometry_reply_t *geometry
            = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        const bool match = geometry != nullptr && geometry->width == width && geometry->height == height;
        std::free(geometry);
        return match;
    }

    pid_t pid_ = -1;
    std::string display_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
};

struct Child {
    pid_t pid = -1;
    Clock::time_point started;
};

Child start(const std::vector<std::string> &command, const std::string &directory, const std::string &display)
{
    Child child;
    child.started = Clock::now();
    child.pid = fork();
    if (child.pid == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

void stop(const Child &child)
{
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
}

// A line of /proc/PID/status, in kB.
long statusKb(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// CPU time of all the process's threads so far, in seconds (the scheduler's
// nanosecond count, not the clock ticks of /proc/PID/stat).
double cpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    for (const auto &task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long runNs = 0;
        if (schedstat >> runNs)
            total += runNs / 1e9;
    }
    return total;
}

// Threads of the process whose name starts so.
int threadsNamed(pid_t pid, const std::string &prefix)
{
    int count = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
    std::string what;
    double game;
    double baseline;
    std::string unit;
    std::string baselineName;
    std::string goal;
};

void print(const std::vector<Row> &rows)
{
    std::printf("%-40s %11s %11s %7s  %-30s %s\n", "measure", "Pelmora", "baseline", "ratio", "baseline is", "goal");
    for (const Row &row : rows) {
        std::printf("%-40s %8.2f %-2s %8.2f %-2s %7.2f  %-30s %s\n", row.what.c_str(), row.game, row.unit.c_str(),
                    row.baseline, row.unit.c_str(), row.game / row.baseline, row.baselineName.c_str(),
                    row.goal.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--bare") == 0)
        return bareWindow(argc, argv, false);
    if (argc >= 2 && std::strcmp(argv[1], "--bare-timer") == 0)
        return bareWindow(argc, argv, true);
    if (argc != 3)
        fail("usage: bench_desktop GAME DATA_PARENT");
    const std::string game = argv[1];
    const std::string data = argv[2];
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        fail("cannot find myself");

    XServer x;
    const std::vector<std::string> bare{self, "--bare"};
    const std::vector<std::string> bareTimer{self, "--bare-timer"};
    const std::vector<std::string> pelmora{game};
    std::vector<Row> rows;

    const auto mapMs = [&](const std::vector<std::string> &command) {
        const Child child = start(command, data, x.display());
        const auto mapped = x.waitForMap(400, 300, child.started + 10s);
        if (!mapped)
            fail(command[0] + " never mapped its window");
        stop(child);
        return std::chrono::duration<double, std::milli>(*mapped - child.started).count();
    };
    mapMs(pelmora); // warm the file cache for both
    mapMs(bare);
    const int runs = 15;
    std::vector<double> bareMs;
    std::vector<double> gameMs;
    for (int i = 0; i < runs; ++i) {
        bareMs.push_back(mapMs(bare));
        gameMs.push_back(mapMs(pelmora));
    }
    rows.push_back({"start-up to map (median of " + std::to_string(runs) + ")", median(gameMs), median(bareMs), "ms",
                    "bare Qt window", "<= 1.30"});

    // The game and the bare window with its 10 ms timer side by side, through
    // the opening, the music and the quiet after it.
    const Child played = start(pelmora, data, x.display());
    const Child waiting = start(bareTimer, data, x.display());
    const auto at = [&](std::chrono::seconds since) { std::this_thread::sleep_until(played.started + since); };
    at(4s);
    const double residentGame = statusKb(played.pid, "VmRSS") / 1024.0;
    const double residentBare = statusKb(waiting.pid, "VmRSS") / 1024.0;
    at(5s);
    const double game0 = cpuSeconds(played.pid);
    const double bare0 = cpuSeconds(waiting.pid);
    at(25s);
    const double musicGame = (cpuSeconds(played.pid) - game0) / 20 * 100;
    const double musicBare = (cpuSeconds(waiting.pid) - bare0) / 20 * 100;
    at(52s); // the tune lasts 44 s; its echo and the second and a half before the device goes follow
    const int audioThreads = threadsNamed(played.pid, "SDLAudio");
    // Idle, each in turn while the other is stopped: of two processes waking
    // every 10 ms side by side, the one started first costs 9-12 % more, the
    // two being the same program.
    double idleGameSeconds = 0;
    double idleBareSeconds = 0;
    const auto alone = [](pid_t measured, pid_t stopped, double &total) {
        kill(stopped, SIGSTOP);
        const double before = cpuSeconds(measured);
        std::this_thread::sleep_for(10s);
        total += cpuSeconds(measured) - before;
        kill(stopped, SIGCONT);
    };
    for (int turn = 0; turn < 3; ++turn) {
        alone(played.pid, waiting.pid, idleGameSeconds);
        alone(waiting.pid, played.pid, idleBareSeconds);
    }
    const double idleGame = idleGameSeconds / 30 * 100;
    const double idleBare = idleBareSeconds / 30 * 100;
    const double quietGame = statusKb(played.pid, "VmRSS") / 1024.0;
    const double quietBare = statusKb(waiting.pid, "VmRSS") / 1024.0;
    const double peakGame = statusKb(played.pid, "VmHWM") / 1024.0;
    const double peakBare = statusKb(waiting.pid, "VmHWM") / 1024.0;
    stop(played);
    stop(waiting);

    rows.push_back({"resident memory at the menu, music on", residentGame, residentBare, "MB",
                    "bare window, 10 ms timer", "<= bare + 16 MB"});
    rows.push_back({"resident memory at the menu, music over", quietGame, quietBare, "MB", "bare window, 10 ms timer",
                    "<= bare + 16 MB"});
    rows.push_back({"peak resident memory", peakGame, peakBare, "MB", "bare window, 10 ms timer", ""});
    rows.push_back({"CPU while the music plays (20 s)", musicGame, musicBare, "%", "bare window, 10 ms timer", ""});
    rows.push_back({"CPU idle after the music (3 x 10 s)", idleGame, idleBare, "%", "bare window, 10 ms timer",
                    "<= 1.15"});
    print(rows);
    std::printf("audio threads left after the music: %d\n", audioThreads);
    return 0;
}
