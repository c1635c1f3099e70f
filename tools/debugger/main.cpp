// qmdebug: attaches to a running game's debug server on this machine. At a
// terminal it prompts for commands; otherwise it reads them from standard
// input, or takes them from -c arguments, and ends with status 1 when any
// of them failed.
#include "Debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

volatile bool g_interrupted = false;

void OnInterrupt(int) { g_interrupted = true; }

// Asked for, the usage is the answer (standard output, success); after a
// wrong command line it is the complaint (standard error, status 2).
int Usage(bool asked = false) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: qmdebug [-p PORT] [-t SECONDS] [-c COMMAND]... [GAME.win | GAME.nbdebug]\n"
                 "  attaches to the game running on this machine (debug server port 6502)\n"
                 "  GAME names the game file, whose .nbdebug beside it maps FILE:LINE to code\n"
                 "  -c runs the command (repeatable) and leaves; without -c, commands are read\n"
                 "     from standard input, with a prompt at a terminal. \"help\" lists them.\n");
    return asked ? 0 : 2;
}

bool Number(const char* text, int64_t low, int64_t high, int64_t* out) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// GAME.win's debug file is GAME.nbdebug beside it.
std::string DebugFileOf(const std::string& game) {
    const size_t dot = game.rfind('.');
    const size_t slash = game.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return game + ".nbdebug";
    return game.substr(0, dot) + ".nbdebug";
}

}  // namespace

int main(int argc, char** argv) {
    DebuggerOptions options;
    std::vector<std::string> commands;
    std::string game;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int64_t n = 0;
        if ((a == "-p" || a == "-t" || a == "-c") && i + 1 >= argc) return Usage();
        if (a == "-p") {
            if (!Number(argv[++i], 1, 65535, &n)) return Usage();
            options.port = int32_t(n);
        } else if (a == "-t") {
            if (!Number(argv[++i], 1, 86400, &n)) return Usage();
            options.stopTimeoutMs = int32_t(n * 1000);
        } else if (a == "-c") {
            commands.push_back(argv[++i]);
        } else if (a == "-h" || a == "--help") {
            return Usage(true);
        } else if (a[0] == '-' || !game.empty()) {
            return Usage();
        } else {
            game = a;
        }
    }
    if (!game.empty()) options.debugFile = DebugFileOf(game);

    Debugger debugger(options, std::cout, std::cerr);
    if (!debugger.Attach()) return 1;
    std::signal(SIGPIPE, SIG_IGN);

    if (!commands.empty()) {
        for (const std::string& c : commands)
            if (!debugger.Execute(c)) break;
        return debugger.AllSucceeded() ? 0 : 1;
    }
    const bool terminal = isatty(0) != 0;
    if (terminal) {
        // Ctrl+C ends a wait for the game to stop, not the debugger.
        struct sigaction sa = {};
        sa.sa_handler = OnInterrupt;
        sa.sa_flags = SA_RESTART;  // a read of the next command goes on
        sigaction(SIGINT, &sa, nullptr);
        debugger.SetInterruptFlag(&g_interrupted);
    }
    std::string line;
    for (;;) {
        if (terminal) {
            std::cout << "(qmdebug) " << std::flush;
            g_interrupted = false;
        }
        if (!std::getline(std::cin, line)) break;
        if (!terminal) std::cout << "(qmdebug) " << line << "\n";
        if (!debugger.Execute(line)) break;
        std::cout << std::flush;
    }
    return debugger.AllSucceeded() || terminal ? 0 : 1;
}
