#pragma once
// Runs a program of the project as a child process for integration tests: arguments, extra environment,
// standard input, captured standard output and error, and stopping it by its own pid only.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
  public:
    ChildProcess(std::string program, std::vector<std::string> args, std::vector<std::string> env = {});
    ~ChildProcess();  // stops the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void WriteStdin(const std::string& data);  // then closes standard input
    void Signal(int sig);
    // The exit status (or 128 + signal) once it ended within the time; nothing if it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running();
    // Output read so far; reading continues while the child runs.
    std::string Stdout();
    std::string Stderr();
    // Waits until standard error or output contains the text.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    int pid() const { return pid_; }

  private:
    void Pump(int timeoutMs);
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string stdout_, stderr_;
    std::optional<int> status_;
};

// Runs to completion with the given input; gives up (and stops it) after the timeout.
struct RunResult {
    int status = -1;
    std::string out, err;
};
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "", std::vector<std::string> env = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace testing_support
