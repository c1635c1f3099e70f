/*
 * Serves the program's stored arguments by index and splits a separate text into arguments in one
 * forward pass. The two halves share nothing: the accessors read Base_State, while the splitter
 * works only on its input and returns fresh strings.
 */
#include "base/CommandArgs.h"

#include "base/Base_State.h"

int32_t CommandArgs_ProgramCount() { return static_cast<int32_t>(Base_State.arguments.size()); }

const char* CommandArgs_Program(int32_t n) {
    return n >= 0 && n < CommandArgs_ProgramCount() ? Base_State.arguments[static_cast<size_t>(n)].c_str() : nullptr;
}

std::vector<std::string> CommandArgs_SplitWindows(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') ++slashes, ++p;
                if (*p == '"') {
                    // The quote itself stays unread after an even run, so the next pass toggles
                    // grouping with it.
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (*p == '"') {
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            arg += *p++;
        }
        // Reached for an empty argument too, so a bare "" still counts as one.
        out.push_back(std::move(arg));
    }
    return out;
}
