/*
 * Starts a program with its three standard streams on pipes and collects what it prints into two
 * strings. Pump is the one place that reads those pipes, so Wait, WaitForOutput and the output
 * getters call it to keep the strings current and the child's pipes from filling. Running reaps
 * the child and sets status_, and from then on no signal goes to its pid. RunProgram puts the
 * steps in order: start, feed the input, wait, collect.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess(std::string program, std::vector<std::string> args, std::vector<std::string> env) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 copies on 0, 1 and 2
    // lack that flag and stay open.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> argvStore{program};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    if (rc != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    // Pump reads until nothing is left; with blocking pipes its last read would hang while the
    // child is alive but silent.
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    // Without a status the child has not been reaped: kill it, then wait so that no zombie stays
    // behind.
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int st;
        ::waitpid(pid_, &st, 0);
    }
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ChildProcess::WriteStdin(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(in_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(in_);
    // The child now sees the end of its input; -1 stops the destructor from closing the descriptor
    // again.
    in_ = -1;
}

void ChildProcess::Signal(int sig) {
    if (!status_ && pid_ > 0)
        ::kill(pid_, sig);
}

void ChildProcess::Pump(int timeoutMs) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0)
        return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        // POLLHUP counts too, since a pipe whose writer has gone can still hold unread output.
        if (!(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        ssize_t n;
        while ((n = ::read(fds[i].fd, buf, sizeof buf)) > 0)
            (i == 0 ? stdout_ : stderr_).append(buf, n);
    }
}

bool ChildProcess::Running() {
    if (status_)
        return false;
    int st;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        Pump(0);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        Pump(20);
    }
    Pump(0);
    return status_;
}

std::string ChildProcess::Stdout() {
    Pump(0);
    return stdout_;
}

std::string ChildProcess::Stderr() {
    Pump(0);
    return stderr_;
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        Pump(20);
        if (stdout_.find(text) != std::string::npos || stderr_.find(text) != std::string::npos)
            return true;
        // Running drains the pipes when it finds the child ended, so the text is looked for once
        // more in that last output.
        if (!Running())
            return stdout_.find(text) != std::string::npos || stderr_.find(text) != std::string::npos;
    }
    return false;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, std::vector<std::string> env,
                     std::chrono::milliseconds timeout) {
    ChildProcess p(program, args, std::move(env));
    p.WriteStdin(input);
    RunResult r;
    auto st = p.Wait(timeout);
    // -1 marks a timeout; the child is then killed when p goes out of scope.
    r.status = st.value_or(-1);
    r.out = p.Stdout();
    r.err = p.Stderr();
    return r;
}

}  // namespace testing_support
