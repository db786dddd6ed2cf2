// A test-only program that runs another on a terminal of a given size:
//
//   ptyrun COLUMNS PROGRAM [ARGUMENT...]
//
// Starts PROGRAM on a new pseudo-terminal COLUMNS wide and 24 lines high
// (standard input, output and error all the terminal, as in a shell), copies
// every byte it writes there to standard output as it came (the terminal
// raw: no "\r" added before "\n"), and ends with its exit status (128 +
// the signal when one ended it). A SIGINT, SIGTERM or SIGHUP sent to it is
// passed on to PROGRAM, as a terminal passes on a Ctrl-C. PROGRAM gets
// TERM=xterm, as a terminal emulator sets it: a terminal that takes "\r"
// and ESC [ K ("ptyrun 80 /usr/bin/env TERM=dumb PROGRAM" for another).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile pid_t child = 0;

void passOn(int signal) {
    kill(child, signal);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ptyrun COLUMNS PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    winsize size{};
    size.ws_col = static_cast<unsigned short>(std::atoi(argv[1]));
    size.ws_row = 24;
    // Raw: every byte arrives as the program wrote it, "\n" without an
    // added "\r", so that each "\r" is the program's own.
    termios modes{};
    cfmakeraw(&modes);
    int terminal = -1;
    child = forkpty(&terminal, nullptr, &modes, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 2;
    }
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        execv(argv[2], argv + 2);
        std::perror("execv");
        _exit(127);
    }
    struct sigaction forward {};
    forward.sa_handler = passOn;
    sigemptyset(&forward.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &forward, nullptr);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) {
            std::fwrite(buffer, 1, size_t(n), stdout);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EIO: the program and every child of it closed the terminal
    }
    std::fflush(stdout);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
