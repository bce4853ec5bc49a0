#include "lobby/ProcessStarter.h"

#include <engine/Log.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16384;
// How long StopAll waits beyond the grace for the last SIGKILLed child to be reaped.
constexpr auto kReapAfterKill = std::chrono::seconds(2);
// The grace of the destructor, for a lobby that did not stop its children itself.
constexpr double kDestructorGrace = 1;
constexpr int kExecFailed = 127;
constexpr int kSignalStatusBase = 128;

// The pidfd calls by number: the C library's header for them cannot be included from C++.
int PidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
void PidfdSignal(int pidfd, int sig) {
    ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// One stream of a child, cut into lines.
struct LineReader {
    int fd = -1;
    std::string partial;
    bool overlong = false;  // the line being read is past the limit: skipped up to its end
};

struct Child {
    int pid = 0;
    int pidfd = -1;
    LineReader out, err;
    bool reaped = false;
    int status = 0;
    std::optional<Clock::time_point> killAt;
};

}  // namespace

struct ProcessStarter::State {
    engine::Scheduler& mainLoop;
    std::mutex mutex;
    std::condition_variable changed;  // a child was removed
    std::vector<Child> children;
    int wake = -1;  // eventfd that wakes the reader
    bool quit = false;
    std::thread reader;
    // Read and replaced on the main loop only; posted work finds it empty once the events are off.
    std::shared_ptr<GameServerEvents> events = std::make_shared<GameServerEvents>();

    explicit State(engine::Scheduler& s) : mainLoop(s) {}

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Posts to the main loop, where the events of the moment are called.
    template <class F>
    void Post(F&& f) {
        std::weak_ptr<GameServerEvents> weak = events;
        mainLoop.Post([weak, f = std::forward<F>(f)] {
            if (auto e = weak.lock())
                f(*e);
        });
    }

    void PostLine(int pid, bool isError, std::string line) {
        Post([pid, isError, line = std::move(line)](GameServerEvents& e) {
            auto& handler = isError ? e.error : e.output;
            if (handler)
                handler(pid, line);
        });
    }

    void PostDropped(int pid, std::string why) {
        Post([pid, why = std::move(why)](GameServerEvents& e) {
            if (e.dropped)
                e.dropped(pid, why);
        });
    }

    // Reads what the stream has; false at its end (or on an error), when the fd is closed.
    bool Drain(int pid, LineReader& r, bool isError) {
        char buf[kReadChunk];
        for (;;) {
            const ssize_t n = ::read(r.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n <= 0) {
                if (!r.partial.empty() && !r.overlong)
                    PostLine(pid, isError, std::move(r.partial));
                r.partial.clear();
                CloseFd(r.fd);
                return false;
            }
            Split(pid, r, isError, std::string_view(buf, static_cast<std::size_t>(n)));
        }
    }

    void Split(int pid, LineReader& r, bool isError, std::string_view data) {
        while (!data.empty()) {
            const auto nl = data.find('\n');
            const std::string_view piece = data.substr(0, nl);
            if (!r.overlong) {
                r.partial.append(piece);
                if (r.partial.size() > kMaxLineBytes) {
                    r.overlong = true;
                    r.partial.clear();
                    PostDropped(pid, std::string(isError ? "an error line" : "a line") + " over " +
                                         std::to_string(kMaxLineBytes) + " bytes");
                }
            }
            if (nl == std::string_view::npos)
                return;
            if (!r.overlong)
                PostLine(pid, isError, std::move(r.partial));
            r.partial.clear();
            r.overlong = false;
            data.remove_prefix(nl + 1);
        }
    }

    void Reap(Child& c) {
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(c.pidfd), &info, WEXITED | WNOHANG) != 0) {
            if (errno == ECHILD) {  // reaped elsewhere: it has ended all the same, its status unknown
                c.reaped = true;
                c.status = -1;
            }
            return;
        }
        if (info.si_pid == 0)
            return;
        c.reaped = true;
        c.status = info.si_code == CLD_EXITED ? info.si_status : kSignalStatusBase + info.si_status;
    }

    void Run() {
        std::vector<pollfd> fds;
        std::unique_lock lock(mutex);
        while (!quit) {
            fds.clear();
            fds.push_back({wake, POLLIN, 0});
            int timeoutMs = -1;
            const auto now = Clock::now();
            for (Child& c : children) {
                if (c.out.fd >= 0)
                    fds.push_back({c.out.fd, POLLIN, 0});
                if (c.err.fd >= 0)
                    fds.push_back({c.err.fd, POLLIN, 0});
                if (!c.reaped)
                    fds.push_back({c.pidfd, POLLIN, 0});
                if (c.killAt) {
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(*c.killAt - now).count() + 1;
                    const int left = static_cast<int>(std::max<long long>(0, ms));
                    timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
                }
            }
            lock.unlock();
            const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
            lock.lock();
            if (ready < 0 && errno != EINTR) {
                engine::log::Error("lobby: polling the game servers failed: {}", std::strerror(errno));
                return;
            }
            std::uint64_t count;
            if (fds[0].revents) [[maybe_unused]]
                ssize_t n = ::read(wake, &count, sizeof count);
            Service();
        }
    }

    // With the lock held: read what arrived, reap what ended, send due SIGKILLs, report ends.
    void Service() {
        const auto now = Clock::now();
        for (Child& c : children) {
            if (c.out.fd >= 0)
                Drain(c.pid, c.out, false);
            if (c.err.fd >= 0)
                Drain(c.pid, c.err, true);
            if (!c.reaped)
                Reap(c);
            if (!c.reaped && c.killAt && now >= *c.killAt) {
                PidfdSignal(c.pidfd, SIGKILL);
                c.killAt.reset();
            }
        }
        bool removed = false;
        for (auto it = children.begin(); it != children.end();) {
            if (!it->reaped) {
                ++it;
                continue;
            }
            // What it wrote before its end is read above; a pipe still held by something it started is
            // not waited for.
            CloseFd(it->out.fd);
            CloseFd(it->err.fd);
            CloseFd(it->pidfd);
            const int pid = it->pid, status = it->status;
            Post([pid, status](GameServerEvents& e) {
                if (e.exited)
                    e.exited(pid, status);
            });
            it = children.erase(it);
            removed = true;
        }
        if (removed)
            changed.notify_all();
    }

    Child* Find(int pid) {
        for (Child& c : children) {
            if (c.pid == pid)
                return &c;
        }
        return nullptr;
    }
};

std::vector<std::string> GameServerLaunch::Arguments() const {
    std::vector<std::string> args;
    for (const std::string& f : settingsFiles) {
        args.push_back("--settings");
        args.push_back(f);
    }
    if (!dataDir.empty()) {
        args.push_back("--data-dir");
        args.push_back(dataDir);
    }
    args.insert(args.end(), {"--role", "Server", "-port", std::to_string(port), "-mode",
                             std::string(Korvel::ToString(mode)), "-players", std::to_string(players),
                             "-access", std::string("env:") + kAccessVariable});
    return args;
}

ProcessStarter::ProcessStarter(engine::Scheduler& mainLoop) : state_(std::make_shared<State>(mainLoop)) {
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wake < 0)
        throw GameServerStartError(std::string("no eventfd for the game servers' reader: ") +
                                   std::strerror(errno));
    state_->reader = std::thread([s = state_.get()] { s->Run(); });
}

ProcessStarter::~ProcessStarter() {
    StopAll(kDestructorGrace);
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
        state_->Wake();
    }
    state_->reader.join();
    CloseFd(state_->wake);
}

void ProcessStarter::SetEvents(GameServerEvents events) {
    *state_->events = std::move(events);
}

int ProcessStarter::Start(const GameServerLaunch& launch) {
    std::string program = launch.program;
    if (program.empty()) {
        char path[4096];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0)
            throw GameServerStartError("this program's path cannot be read from /proc/self/exe");
        program.assign(path, static_cast<std::size_t>(n));
    }
    // Everything the child needs is made before the fork: after it only system calls run there.
    std::vector<std::string> args = launch.Arguments();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string access = std::string(GameServerLaunch::kAccessVariable) + "=" + launch.accessKey;
    char* envp[] = {access.data(), nullptr};
    const std::string execFailed = "puzzler lobby: the game server program " + program + " cannot be run\n";

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw GameServerStartError(std::string("no pipe for a game server: ") + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        throw GameServerStartError(std::string("no pipe for a game server: ") + std::strerror(errno));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        throw GameServerStartError(std::string("no pipe for a game server: ") + std::strerror(errno));
    }
    const pid_t parent = ::getpid();
    // No signal runs the lobby's handlers in the child between fork and exec: signals wait, blocked,
    // until the child has its default dispositions back.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Forked from the main thread: the child's end follows that thread's (PR_SET_PDEATHSIG).
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &fallback, nullptr);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // Nothing else of the lobby lives on in the child: not its socket, not another child's pipes.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(kExecFailed);  // the lobby ended before the child could follow it
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execve(program.c_str(), argv.data(), envp);
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, execFailed.data(), execFailed.size());
        ::_exit(kExecFailed);
    }
    const int forkErrno = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(in[0]), ::close(out[1]), ::close(err[1]);
    ::close(in[1]);  // a game server reads nothing: its standard input ends at once
    if (pid < 0) {
        ::close(out[0]), ::close(err[0]);
        throw GameServerStartError(std::string("fork failed: ") + std::strerror(forkErrno));
    }
    const int pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
        const int e = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(out[0]), ::close(err[0]);
        throw GameServerStartError(std::string("no pidfd for the game server: ") + std::strerror(e));
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    Child c;
    c.pid = pid;
    c.pidfd = pidfd;
    c.out.fd = out[0];
    c.err.fd = err[0];
    std::lock_guard lock(state_->mutex);
    state_->children.push_back(std::move(c));
    state_->Wake();
    return pid;
}

void ProcessStarter::Stop(int pid, double graceSeconds) {
    std::lock_guard lock(state_->mutex);
    Child* c = state_->Find(pid);
    if (!c || c->reaped)
        return;
    PidfdSignal(c->pidfd, SIGTERM);
    const auto grace =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(graceSeconds));
    const auto at = Clock::now() + grace;
    if (!c->killAt || at < *c->killAt)
        c->killAt = at;
    state_->Wake();
}

void ProcessStarter::StopAll(double graceSeconds) {
    const auto grace =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(graceSeconds));
    std::unique_lock lock(state_->mutex);
    const auto killAt = Clock::now() + grace;
    for (Child& c : state_->children) {
        if (c.reaped)
            continue;
        PidfdSignal(c.pidfd, SIGTERM);
        if (!c.killAt || killAt < *c.killAt)
            c.killAt = killAt;
    }
    state_->Wake();
    state_->changed.wait_until(lock, killAt + kReapAfterKill, [&] { return state_->children.empty(); });
    if (!state_->children.empty())
        engine::log::Error("lobby: {} game servers were not reaped after SIGKILL", state_->children.size());
    // What is still posted finds no events.
    state_->events = std::make_shared<GameServerEvents>();
}

bool ProcessStarter::PortFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
}
