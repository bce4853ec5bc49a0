// A stand-in game server for the process starter's tests. What it does is named by its --settings value:
//   report    prints its arguments, environment and open file descriptors, then exits 7
//   junk      prints an over-long line, lines that are no report, one report and an error line, then
//             waits to be stopped
//   stubborn  ignores SIGTERM and waits
//   wait      waits until a signal ends it

#include <dirent.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace {

constexpr int kReportExit = 7;
constexpr std::size_t kOverlong = 5000;

void WaitForever() {
    for (;;)
        ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    std::string behaviour;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--settings") == 0)
            behaviour = argv[i + 1];
    }
    if (behaviour == "report") {
        for (int i = 1; i < argc; ++i)
            std::printf("arg %s\n", argv[i]);
        for (char** e = environ; *e; ++e)
            std::printf("env %s\n", *e);
        DIR* d = ::opendir("/proc/self/fd");
        const int own = ::dirfd(d);
        while (dirent* entry = ::readdir(d)) {
            if (entry->d_name[0] != '.' && std::stoi(entry->d_name) != own)
                std::printf("fd %s\n", entry->d_name);
        }
        ::closedir(d);
        char buf[16];
        std::printf("stdin %s\n", ::read(STDIN_FILENO, buf, sizeof buf) == 0 ? "ends" : "open");
        return kReportExit;
    }
    if (behaviour == "junk") {
        std::printf("%s\n", std::string(kOverlong, 'x').c_str());
        std::printf("not json\n");
        std::printf("{\"clientId\":\"one\"}\n");
        std::printf(
            "{\"clientId\":5,\"address\":\"\",\"action\":0,\"scene\":\"Server\",\"access\":\"\",\"mode\":0}"
            "\n");
        std::printf("no end of line");
        std::fflush(stdout);
        std::fprintf(stderr, "something went wrong\n");
        WaitForever();
    }
    if (behaviour == "stubborn")
        std::signal(SIGTERM, SIG_IGN);
    std::printf("ready\n");
    std::fflush(stdout);
    WaitForever();
}
