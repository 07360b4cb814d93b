// What the game costs on a desktop, against bare Qt windows measured in the
// same run: the time from starting the process to the main window's map on an
// X server, resident memory at the menu, CPU while the music plays, and the
// wake-ups and CPU of the idle game, at the menu and in a game waiting for a
// take, after the music has ended.
//
// Usage: bench_desktop GAME DATA_PARENT
// The bench starts its own Xvfb, and openbox on it once the start-up has been
// measured; the audio driver is whatever SDL finds (the bench script runs a
// private PulseAudio server for it).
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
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

    // Whether a window manager has said that it manages the screen.
    bool managed()
    {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 1, sizeof name - 1, name), nullptr);
        if (atom == nullptr)
            return false;
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool found = property != nullptr && xcb_get_property_value_length(property) > 0;
        std::free(property);
        std::free(atom);
        return found;
    }

    // How many pixels of a window's rectangle have exactly this colour.
    int pixelsOf(xcb_window_t window, int left, int top, int width, int height, uint32_t rgb)
    {
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(left), int16_t(top),
                          uint16_t(width), uint16_t(height), ~0u),
            nullptr);
        if (image == nullptr)
            return 0;
        // 24-bit colour in 32-bit pixels, as Xvfb's screen is made here.
        const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
        const int count = xcb_get_image_data_length(image) / 4;
        const int found
            = int(std::count_if(pixels, pixels + count, [rgb](uint32_t p) { return (p & 0xffffff) == rgb; }));
        std::free(image);
        return found;
    }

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

// Starts a command in a process group of its own, so that stop() ends its
// children too; what it writes goes to `out` where one is given.
Child start(const std::vector<std::string> &command, const std::string &directory, const std::string &display,
            int out = -1)
{
    Child child;
    child.started = Clock::now();
    child.pid = fork();
    if (child.pid > 0)
        setpgid(child.pid, child.pid);
    if (child.pid == 0) {
        setpgid(0, 0);
        if (chdir(directory.c_str()) != 0)
            _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        if (out >= 0)
            dup2(out, STDOUT_FILENO);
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
    kill(-child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
}

// Runs a command to its end and gives what it wrote; nothing if it failed.
std::optional<std::string> output(const std::vector<std::string> &command, const std::string &display)
{
    int fds[2];
    if (pipe(fds) != 0)
        fail("pipe");
    const pid_t pid = start(command, "/", display, fds[1]).pid;
    close(fds[1]);
    std::string written;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return written;
}

// The number on a line of a status file of /proc; -1 where there is none.
long long statusField(const std::filesystem::path &file, const std::string &field)
{
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

// A line of /proc/PID/status, in kB.
long statusKb(pid_t pid, const std::string &field)
{
    return long(statusField("/proc/" + std::to_string(pid) + "/status", field));
}

// A process's resident memory in MB: all of it, what is its own (anonymous:
// heaps, stacks, decoded pictures, the synthesiser) and the pages of files it
// maps (libraries, fonts and their caches).
struct Resident {
    double all = 0;
    double anonymous = 0;
    double files = 0;
};

Resident residentOf(pid_t pid)
{
    return {statusKb(pid, "VmRSS") / 1024.0, statusKb(pid, "RssAnon") / 1024.0, statusKb(pid, "RssFile") / 1024.0};
}

// A thread of a process as /proc shows it: its name, how often it has been
// switched in (each time it went to sleep and woke again, or was preempted),
// and its CPU time (the scheduler's nanosecond count, not the clock ticks of
// /proc/PID/stat).
struct Thread {
    std::string name;
    long long switches = 0;
    double cpuSeconds = 0;
};

std::map<std::string, Thread> threadsOf(pid_t pid)
{
    std::map<std::string, Thread> threads;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        Thread thread;
        std::ifstream comm(task.path() / "comm");
        std::getline(comm, thread.name);
        thread.switches = statusField(task.path() / "status", "voluntary_ctxt_switches")
                          + statusField(task.path() / "status", "nonvoluntary_ctxt_switches");
        std::ifstream schedstat(task.path() / "schedstat");
        long long runNs = 0;
        if (schedstat >> runNs)
            thread.cpuSeconds = runNs / 1e9;
        threads[task.path().filename()] = thread;
    }
    return threads;
}

// CPU time of all the process's threads so far, in seconds.
double cpuSeconds(pid_t pid)
{
    double total = 0;
    for (const auto &[id, thread] : threadsOf(pid))
        total += thread.cpuSeconds;
    return total;
}

// Threads of the process whose name starts so.
int threadsNamed(pid_t pid, const std::string &prefix)
{
    int count = 0;
    for (const auto &[id, thread] : threadsOf(pid))
        count += thread.name.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// What a process did over spans of time: its wake-ups and its CPU time, per
// thread name. A thread that ended within a span counts as one wake-up (it
// woke at least to end); its CPU time in the span is lost with it.
struct Activity {
    double seconds = 0;
    std::map<std::string, long long> wakeUps;
    std::map<std::string, double> cpu; // seconds

    long long allWakeUps() const
    {
        long long sum = 0;
        for (const auto &[name, count] : wakeUps)
            sum += count;
        return sum;
    }

    double allCpuSeconds() const
    {
        double sum = 0;
        for (const auto &[name, spent] : cpu)
            sum += spent;
        return sum;
    }
};

void measure(pid_t pid, std::chrono::seconds span, Activity &activity)
{
    const auto before = threadsOf(pid);
    std::this_thread::sleep_for(span);
    const auto after = threadsOf(pid);
    for (const auto &[id, thread] : after) {
        const auto earlier = before.find(id);
        const Thread start = earlier != before.end() ? earlier->second : Thread{};
        activity.wakeUps[thread.name] += thread.switches - start.switches;
        activity.cpu[thread.name] += thread.cpuSeconds - start.cpuSeconds;
    }
    for (const auto &[id, thread] : before) {
        if (after.count(id) == 0)
            activity.wakeUps[thread.name + " (ended)"] += 1;
    }
    activity.seconds += span.count();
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

struct IdleRow {
    std::string what;
    const Activity &activity;
};

void printIdle(const std::vector<IdleRow> &rows)
{
    std::printf("%-52s %10s %9s\n", "idle, music over (each alone, the others stopped)", "wake-ups/s", "CPU");
    for (const IdleRow &row : rows) {
        std::printf("%-52s %10.2f %7.3f %%\n", row.what.c_str(), row.activity.allWakeUps() / row.activity.seconds,
                    row.activity.allCpuSeconds() / row.activity.seconds * 100);
    }
    std::printf("goal for Pelmora: at most 1 wake-up/s and 0.1 %% CPU\n");
}

// Which of the process's threads woke, and how often.
void printThreads(const std::string &what, const Activity &activity)
{
    std::printf("%s, wake-ups/s by thread:", what.c_str());
    for (const auto &[name, count] : activity.wakeUps)
        std::printf(" %s %.2f;", name.c_str(), count / activity.seconds);
    std::printf("\n");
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
    // Fewer starts let a busy moment of the machine move the median by a tenth.
    const int runs = 60;
    std::vector<double> bareMs;
    std::vector<double> gameMs;
    for (int i = 0; i < runs; ++i) {
        bareMs.push_back(mapMs(bare));
        gameMs.push_back(mapMs(pelmora));
    }
    rows.push_back({"start-up to map (median of " + std::to_string(runs) + ")", median(gameMs), median(bareMs), "ms",
                    "bare Qt window", "<= 1.20"});

    // From here on as on a desktop: a window manager frames the windows.
    const Child windowManager = start({"/usr/bin/openbox"}, "/", x.display());
    const Clock::time_point managerDeadline = Clock::now() + 20s;
    while (!x.managed()) {
        if (Clock::now() > managerDeadline)
            fail("openbox does not manage the screen");
        std::this_thread::sleep_for(50ms);
    }

    // The game and the bare windows side by side, through the opening, the
    // music and the quiet after it.
    const Child played = start(pelmora, data, x.display());
    const Child waiting = start(bareTimer, data, x.display());
    const Child bareOnly = start(bare, data, x.display());
    const auto at = [&](std::chrono::seconds since) { std::this_thread::sleep_until(played.started + since); };
    at(4s);
    const Resident residentGame = residentOf(played.pid);
    const Resident residentBare = residentOf(waiting.pid);
    at(5s);
    const double game0 = cpuSeconds(played.pid);
    const double bare0 = cpuSeconds(waiting.pid);
    at(25s);
    const double musicGame = (cpuSeconds(played.pid) - game0) / 20 * 100;
    const double musicBare = (cpuSeconds(waiting.pid) - bare0) / 20 * 100;
    at(52s); // the tune lasts 44 s; its echo and the second and a half before the device goes follow
    const int audioThreads = threadsNamed(played.pid, "SDLAudio");
    // Idle, each in turn while the others are stopped: of two processes
    // waking every 10 ms side by side, the one started first costs 9-12 %
    // more, the two being the same program. A process that has just been
    // continued is given a second before its turn.
    const std::vector<pid_t> all{played.pid, waiting.pid, bareOnly.pid};
    const auto alone = [&](pid_t measured, Activity &activity) {
        for (pid_t other : all) {
            if (other != measured)
                kill(other, SIGSTOP);
        }
        std::this_thread::sleep_for(1s);
        measure(measured, 10s, activity);
        for (pid_t other : all) {
            if (other != measured)
                kill(other, SIGCONT);
        }
    };
    Activity atMenu;
    Activity bareTimerIdle;
    Activity bareIdle;
    for (int turn = 0; turn < 3; ++turn) {
        alone(played.pid, atMenu);
        alone(waiting.pid, bareTimerIdle);
        alone(bareOnly.pid, bareIdle);
    }
    const Resident quietGame = residentOf(played.pid);
    const Resident quietBare = residentOf(waiting.pid);
    // "Nová hra", and the game waits for a take, the count showing in red;
    // its click has closed the sound device again before the game is measured.
    const auto found = output({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(played.pid),
                               "--name", "^Pelmora$"},
                              x.display());
    const std::string window = found ? found->substr(0, found->find('\n')) : "";
    if (window.empty()
        || !output({"/usr/bin/xdotool", "windowactivate", "--sync", window, "mousemove", "--window", window, "30",
                    "280", "click", "1"},
                   x.display()))
        fail("xdotool could not click \"Nová hra\"");
    std::this_thread::sleep_for(4s);
    if (x.pixelsOf(xcb_window_t(std::stoul(window)), 0, 0, 54, 55, 0xff0000) == 0)
        fail("\"Nová hra\" did not start a game");
    Activity inGame;
    for (int turn = 0; turn < 3; ++turn)
        alone(played.pid, inGame);
    const double peakGame = statusKb(played.pid, "VmHWM") / 1024.0;
    const double peakBare = statusKb(waiting.pid, "VmHWM") / 1024.0;
    stop(played);
    stop(waiting);
    stop(bareOnly);
    stop(windowManager);

    for (const auto &[when, ours, theirs] : {std::tuple{"music on", residentGame, residentBare},
                                           std::tuple{"music over", quietGame, quietBare}}) {
        rows.push_back({std::string("resident memory at the menu, ") + when, ours.all, theirs.all, "MB",
                        "bare window, 10 ms timer", "<= bare + 16 MB"});
        rows.push_back({"  of it private", ours.anonymous, theirs.anonymous, "MB", "bare window, 10 ms timer", ""});
        rows.push_back({"  of it mapped files", ours.files, theirs.files, "MB", "bare window, 10 ms timer", ""});
    }
    rows.push_back({"peak resident memory", peakGame, peakBare, "MB", "bare window, 10 ms timer", ""});
    rows.push_back({"CPU while the music plays (20 s)", musicGame, musicBare, "%", "bare window, 10 ms timer", ""});
    print(rows);
    std::printf("audio threads left after the music: %d\n\n", audioThreads);
    printIdle({{"Pelmora at the menu (3 x 10 s)", atMenu},
               {"Pelmora in a game, waiting for a take (3 x 10 s)", inGame},
               {"bare Qt window (3 x 10 s)", bareIdle},
               {"bare Qt window, 10 ms timer (3 x 10 s)", bareTimerIdle}});
    printThreads("Pelmora at the menu", atMenu);
    printThreads("Pelmora in a game", inGame);
    return 0;
}
